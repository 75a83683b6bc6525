#pragma once

#include "records/transcription_entry.h"
#include "stores/store_file.h"

#include <QList>
#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace ambrel {

// The history held by a history file's bytes in file order, or nothing when they
// cannot be used as one.
std::optional<QList<TranscriptionEntry>> parse_history(const QByteArray& bytes);
// The file's text for a history; size_hint: the expected size of the text.
QByteArray history_to_json(const QList<TranscriptionEntry>& entries, qsizetype size_hint = 0);

// Keeps the transcription history (active entries and the recycle bin) sorted
// newest first, at most MAX_HISTORY_ENTRIES of them active, and rewrites
// "transcripts.json" after every change.
//
// Used on the GUI thread alone: a finished job's entry is added there too. Every
// mutation returns the write error (absent when the file was written) and emits
// changed after the write attempt.
class TranscriptStore : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<double()>;  // seconds since the Unix epoch

    // A file with more entries is unreadable: far beyond any real history
    // (decades of daily use), yet few enough that a file of "{}," elements cannot
    // exhaust memory.
    static constexpr qsizetype MAX_READ_ENTRIES = 1'000'000;
    // The recycle bin keeps the entries trashed last; older ones are dropped for good
    // whenever it grows, so the file stays far below what reading accepts.
    static constexpr qsizetype MAX_TRASHED_ENTRIES = 1'000;

    // A new entry's id: "tx-" and 32 hex digits of a random UUID.
    static QString new_entry_id();

    explicit TranscriptStore(const QString& path, QObject* parent = nullptr);
    // With a clock of its own, for the time an entry is moved to the bin by the limit.
    TranscriptStore(const QString& path, Clock clock, QObject* parent = nullptr);

    // Reads the file the first time (later calls do nothing), then emits changed.
    void load();

    // Copies of the current list, in store order.
    QList<TranscriptionEntry> entries() const;
    QList<TranscriptionEntry> snapshot() const;

    // Adds the entry as active; active entries beyond the newest
    // MAX_HISTORY_ENTRIES go to the recycle bin.
    std::optional<QString> add_entry(TranscriptionEntry entry);
    // Puts `entry` in place of the stored entry with its id (a correction, say);
    // nothing changes when there is none.
    std::optional<QString> update_entry(const TranscriptionEntry& entry);
    std::optional<QString> move_to_trash(const QSet<QString>& ids);
    std::optional<QString> restore(const QSet<QString>& ids);
    std::optional<QString> purge(const QSet<QString>& ids);
    std::optional<QString> clear();
    std::optional<QString> clear_trash();

    // Writes the list again when the last write failed (at quit: nothing is left to
    // try later). The error when it fails again, naming the file.
    std::optional<QString> flush();

signals:
    // The whole list after a change.
    void changed(const QList<ambrel::TranscriptionEntry>& entries);
    // A write failed; the list stays in memory and the next change writes it again.
    void write_failed(const QString& error);

private:
    template <typename Mutate>
    std::optional<QString> _mutate(Mutate mutate);
    void _sort();
    void _bound_bin();
    std::optional<QString> _persist();

    QList<TranscriptionEntry> entries_;
    StoreFile file_;
    Clock clock_;
    qsizetype last_text_size_ = 0;  // of the last file text, to size the next one
    bool loaded_ = false;
    bool unsaved_ = false;  // the last write failed; memory holds changes the file lacks
};

}  // namespace ambrel
