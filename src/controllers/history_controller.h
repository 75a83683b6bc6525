#pragma once

#include "records/transcription_entry.h"
#include "view/history_view.h"
#include "view/transcript_export.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>


namespace ambrel {

class ApplicationContext;
class StatusMessages;
class WindowDialogs;
struct SettingsState;

// The history as the window shows it: the tab, the entries of each tab, which
// entries are new, and the user's actions on them (delete, restore, copy, save as
// text, export, delete all, empty the recycle bin).
class HistoryController : public QObject {
    Q_OBJECT
public:
    HistoryController(ApplicationContext* ctx, StatusMessages* messages, WindowDialogs* dialogs,
                      QObject* parent = nullptr);

    HistoryTab tab() const { return tab_; }

    // Shows the store's entries as they are now.
    void refresh();
    void switch_tab(ambrel::HistoryTab tab);
    void settings_changed(const SettingsState& settings);

    void delete_entries(const QStringList& ids);
    void restore_entries(const QStringList& ids);
    void copy_text(const QStringList& ids);
    void save_text(const QStringList& ids);
    void export_entries(const QStringList& ids);
    void delete_all();
    void empty_trash();

signals:
    // What the panel shows; `highlight_ids` flash.
    void view_changed(const QList<ambrel::TranscriptionEntry>& shown, bool recycle_bin_enabled, ambrel::HistoryTab tab,
                      int active_count, int trash_count, const QSet<QString>& highlight_ids);
    // A tab switch drops the selection.
    void selection_cleared();

private:
    void _show(const QList<TranscriptionEntry>& entries);
    // The entries named in `ids`, of the shown tab.
    QList<TranscriptionEntry> _selected(const QStringList& ids) const;
    bool _write_exports(const QList<ExportFile>& files);

    ApplicationContext* ctx_;
    StatusMessages* messages_;
    WindowDialogs* dialogs_;
    HistoryTab tab_ = HistoryTab::Active;
    QList<TranscriptionEntry> active_;
    QList<TranscriptionEntry> trash_;
    QSet<QString> known_ids_;
    bool recycle_bin_enabled_;
};

}  // namespace ambrel
