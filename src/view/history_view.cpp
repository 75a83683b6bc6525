/*
 * Splits the history into its active and trashed entries, settles which tab can be shown, finds
 * the entries to highlight, and turns a selection into text and a file name. The functions keep no
 * state between calls. The `known_ids` that plan_history returns are meant to come back as its
 * input at the next refresh; with an empty set nothing is highlighted.
 */
#include "view/history_view.h"

#include "utils/formatting.h"

namespace ambrel {

HistoryView plan_history(const HistoryViewInput& input)
{
    HistoryView view;
    for (const TranscriptionEntry& entry : input.entries) {
        (entry.state == EntryState::Trashed ? view.trash : view.active).append(entry);
        // Trashed ids count as known too, so an entry that comes back from the bin under the same
        // id is not highlighted as new.
        view.known_ids.insert(entry.id);
    }
    // Entries pushed out of a full history land in the bin even while it is off:
    // its tab then shows, so that they can be seen and emptied.
    view.bin_shown = input.recycle_bin_enabled || !view.trash.isEmpty();
    // Must be set before the loop below, because shown() picks its list by this tab.
    view.tab = view.bin_shown ? input.tab : HistoryTab::Active;
    if (!input.known_ids.isEmpty()) {
        for (const TranscriptionEntry& entry : view.shown()) {
            if (!input.known_ids.contains(entry.id))
                view.highlight_ids.insert(entry.id);
        }
    }
    return view;
}

QList<TranscriptionEntry> select_entries(const QList<TranscriptionEntry>& source, const QStringList& ids)
{
    // Ids that `source` lacks are ignored, and an id named twice still selects its entry once.
    const QSet<QString> wanted(ids.begin(), ids.end());
    QList<TranscriptionEntry> selected;
    for (const TranscriptionEntry& entry : source) {
        if (wanted.contains(entry.id))
            selected.append(entry);
    }
    return selected;
}

QString joined_texts(const QList<TranscriptionEntry>& entries)
{
    QStringList texts;
    for (const TranscriptionEntry& entry : entries)
        texts.append(entry.text);
    return texts.join(QStringLiteral("\n\n"));
}

QString default_save_name(const QList<TranscriptionEntry>& entries)
{
    // No entries and several entries both take the fixed name, so first() below is reached only
    // with exactly one.
    if (entries.size() != 1)
        return QStringLiteral("transcription.txt");
    QString stamp = format_timestamp(entries.first().created_at);
    stamp.replace(QLatin1Char(':'), QLatin1Char('-')).replace(QLatin1Char(' '), QLatin1Char('_'));
    return stamp + QStringLiteral(".txt");
}

}  // namespace ambrel
