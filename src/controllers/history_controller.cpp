/*
 * Keeps the history list shown to the user in step with the transcript store and carries out the
 * actions on it. Changes run in a circle: an action alters the store, the store's changed signal
 * calls _show, and _show plans the view, caches both lists and emits view_changed. Copying, saving
 * and exporting read those cached lists through _selected, while deleting and restoring pass ids
 * to the store. The current tab and the recycle bin setting together decide what a deletion means.
 */
#include "controllers/history_controller.h"

#include "context/application_context.h"
#include "controllers/status_messages.h"
#include "controllers/window_dialogs.h"
#include "records/settings_state.h"
#include "stores/settings_store.h"
#include "stores/transcript_store.h"
#include "utils/whole_file.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <algorithm>

namespace ambrel {
namespace {

// The store takes sets, so an id given twice counts once.
QSet<QString> id_set(const QStringList& ids)
{
    return QSet<QString>(ids.begin(), ids.end());
}

}  // namespace

HistoryController::HistoryController(ApplicationContext* ctx, StatusMessages* messages, WindowDialogs* dialogs,
                                     QObject* parent)
    : QObject(parent),
      ctx_(ctx),
      messages_(messages),
      dialogs_(dialogs),
      recycle_bin_enabled_(ctx->settings_store->state().use_recycle_bin)
{
    connect(ctx_->transcript_store, &TranscriptStore::changed, this, &HistoryController::_show);
}

void HistoryController::refresh()
{
    _show(ctx_->transcript_store->entries());
}

// tab_ and known_ids_ go into the plan and are replaced by its results, so each call builds on the
// one before. The tab is taken from the plan rather than kept as requested, so that _selected and
// delete_entries work on the same tab the view was told about.
void HistoryController::_show(const QList<TranscriptionEntry>& entries)
{
    const bool recycle_bin = ctx_->settings_store->state().use_recycle_bin;
    const HistoryView view = plan_history({entries, tab_, recycle_bin, known_ids_});
    active_ = view.active;
    trash_ = view.trash;
    tab_ = view.tab;
    emit view_changed(view.shown(), recycle_bin, tab_, int(view.active.size()), int(view.trash.size()),
                      view.highlight_ids);
    known_ids_ = view.known_ids;
}

void HistoryController::switch_tab(HistoryTab tab)
{
    // With the bin switched off, the trash tab stays reachable as long as entries are left in it
    // from before; only an empty one is refused.
    if (tab == HistoryTab::Trash && !ctx_->settings_store->state().use_recycle_bin && trash_.isEmpty())
        return;
    tab_ = tab;
    // Sent before the new list, since the selected ids belong to the tab being left.
    emit selection_cleared();
    refresh();
}

void HistoryController::settings_changed(const SettingsState& settings)
{
    // Changing the setting does not touch the store, so no changed signal would redraw the list.
    // The remembered value keeps every other settings change from doing so needlessly.
    if (settings.use_recycle_bin == recycle_bin_enabled_)
        return;
    recycle_bin_enabled_ = settings.use_recycle_bin;
    refresh();
}

void HistoryController::delete_entries(const QStringList& ids)
{
    if (ids.isEmpty())
        return;
    // Only a deletion from the active tab with the bin on can be undone. From the trash tab, or
    // with the bin off, the entries are purged.
    if (ctx_->settings_store->state().use_recycle_bin && tab_ == HistoryTab::Active)
        ctx_->transcript_store->move_to_trash(id_set(ids));
    else
        ctx_->transcript_store->purge(id_set(ids));
}

void HistoryController::restore_entries(const QStringList& ids)
{
    ctx_->transcript_store->restore(id_set(ids));
}

QList<TranscriptionEntry> HistoryController::_selected(const QStringList& ids) const
{
    // Looks only in the current tab's list as last shown, so an id from the other tab is not found
    // there, and the callers stop when nothing is left.
    return select_entries(tab_ == HistoryTab::Active ? active_ : trash_, ids);
}

void HistoryController::copy_text(const QStringList& ids)
{
    const QList<TranscriptionEntry> selected = _selected(ids);
    if (selected.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(joined_texts(selected));
    messages_->show(QStringLiteral("Copied to clipboard."));
}

void HistoryController::save_text(const QStringList& ids)
{
    const QList<TranscriptionEntry> selected = _selected(ids);
    if (selected.isEmpty())
        return;
    const std::optional<QString> path =
        dialogs_->save_text_file(QDir::home().filePath(default_save_name(selected)));
    if (!path)
        return;
    // Written whole or not at all: a failed save never leaves half a file in place.
    if (const auto saved = write_whole_file(*path, joined_texts(selected).toUtf8(), FileMode::Text); !saved) {
        messages_->set_error(saved.error());
        messages_->show(QStringLiteral("Failed to save transcription."), 0);
        return;
    }
    // Clears the error an earlier failed save or export may have left standing.
    messages_->set_error(QString());
    messages_->show(QStringLiteral("Transcription saved."));
}

void HistoryController::export_entries(const QStringList& ids)
{
    const QList<TranscriptionEntry> selected = _selected(ids);
    if (selected.isEmpty())
        return;
    // The proposed name assumes SubRip and comes from the first selected entry; the format
    // actually used is the one the dialog returns.
    const QString proposed = QDir::home().filePath(export_file_name(selected.first(), OutputFormat::Srt));
    const std::optional<ExportTarget> target =
        dialogs_->export_target(proposed, static_cast<int>(selected.size()));
    if (!target)
        return;
    const SubtitleLimits limits = ctx_->settings_store->state().subtitle_limits;
    QList<ExportFile> files;
    if (selected.size() == 1) {
        // The dialog asked before replacing the file it was given, not one its
        // extension makes of it.
        const QString path = with_export_extension(target->path, target->format);
        if (path != target->path && QFileInfo::exists(path)
            && !dialogs_->ask(QStringLiteral("Export"),
                              QStringLiteral("%1 already exists. Replace it?").arg(QDir::toNativeSeparators(path))))
            return;
        files.append({path, export_contents(selected.first(), target->format, limits)});
    } else {
        // With several entries only the folder of the chosen path is used; plan_export supplies
        // the file paths within it.
        const QString folder = QFileInfo(target->path).absolutePath();
        files = plan_export(selected, folder, target->format, limits);
        const qsizetype existing =
            std::count_if(files.begin(), files.end(), [](const ExportFile& f) { return QFileInfo::exists(f.path); });
        const QString place = QDir::toNativeSeparators(folder);
        const QString question =
            existing == 1 ? QStringLiteral("1 file already exists in %1. Replace it?").arg(place)
                          : QStringLiteral("%1 files already exist in %2. Replace them?").arg(existing).arg(place);
        if (existing > 0 && !dialogs_->ask(QStringLiteral("Export"), question)) {
            // Declining skips the existing files and still exports the others: with 5 planned and
            // 2 existing, 3 are written and the message says 3. Existence is checked again after
            // the answer, so a file that appeared while the question was open is kept too.
            files.removeIf([](const ExportFile& f) { return QFileInfo::exists(f.path); });
        }
    }
    // On failure _write_exports has already shown the error, so nothing may overwrite it here.
    if (!_write_exports(files))
        return;
    messages_->set_error(QString());
    if (files.size() == 1)
        messages_->show(QStringLiteral("Exported to %1.").arg(QFileInfo(files.first().path).fileName()));
    else
        messages_->show(QStringLiteral("Exported %1 transcriptions.").arg(files.size()));
}

// Stops at the first failure without undoing earlier files: if the second of three fails, the
// first stays on disk and the third is not attempted. An empty list counts as success.
bool HistoryController::_write_exports(const QList<ExportFile>& files)
{
    for (const ExportFile& export_file : files) {
        // Written whole or not at all, as the text save.
        if (const auto written = write_whole_file(export_file.path, export_file.contents.toUtf8()); !written) {
            messages_->set_error(QStringLiteral("Could not export %1: %2").arg(export_file.path, written.error()));
            messages_->show(QStringLiteral("Export failed."), 0);
            return false;
        }
    }
    return true;
}

void HistoryController::delete_all()
{
    if (!dialogs_->ask(QStringLiteral("Delete all"), QStringLiteral("Delete all transcriptions?")))
        return;
    // With the bin on, only the active entries are moved, taken from the list cached by the last
    // _show, and what is already in the trash stays there.
    if (ctx_->settings_store->state().use_recycle_bin) {
        QStringList ids;
        for (const TranscriptionEntry& entry : std::as_const(active_))
            ids.append(entry.id);
        ctx_->transcript_store->move_to_trash(id_set(ids));
    } else {
        ctx_->transcript_store->clear();
    }
}

void HistoryController::empty_trash()
{
    // Asked whatever the settings say, because clearing the trash leaves nothing to restore.
    if (!dialogs_->ask(QStringLiteral("Empty recycle bin"),
                       QStringLiteral("Permanently delete trashed items?")))
        return;
    ctx_->transcript_store->clear_trash();
}

}  // namespace ambrel
