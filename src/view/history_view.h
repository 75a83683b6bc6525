#pragma once

#include "records/transcription_entry.h"

#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>

namespace ambrel {

// The history's two tabs: the entries, and the recycle bin.
enum class HistoryTab { Active, Trash };

// What the history panel is asked to show after a change of the history.
struct HistoryViewInput {
    QList<TranscriptionEntry> entries;  // store order, newest first
    HistoryTab tab = HistoryTab::Active;
    bool recycle_bin_enabled = false;
    QSet<QString> known_ids;  // every id seen at the previous refresh
};

struct HistoryView {
    QList<TranscriptionEntry> active;
    QList<TranscriptionEntry> trash;
    HistoryTab tab = HistoryTab::Active;  // Active again when the bin's tab is not shown
    bool bin_shown = false;  // the bin is on, or holds entries
    // Entries on the shown tab that the previous refresh did not know; none when
    // it knew no entry at all, so a first entry or a first load never flashes.
    QSet<QString> highlight_ids;
    QSet<QString> known_ids;  // for the next refresh

    const QList<TranscriptionEntry>& shown() const { return tab == HistoryTab::Active ? active : trash; }
};

HistoryView plan_history(const HistoryViewInput& input);

// The entries of `source` named in `ids`, in the order of `source` (newest first).
QList<TranscriptionEntry> select_entries(const QList<TranscriptionEntry>& source, const QStringList& ids);
// The texts with a blank line between them, as copy and save-as-text give them.
QString joined_texts(const QList<TranscriptionEntry>& entries);
// "transcription.txt", or for one entry its creation time as "2025-03-04_09-15-02.txt".
QString default_save_name(const QList<TranscriptionEntry>& entries);

}  // namespace ambrel

Q_DECLARE_METATYPE(ambrel::HistoryTab)
