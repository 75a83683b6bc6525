/*
 * Reads and writes the transcription history as a JSON array and keeps the entries, active and
 * trashed together, in one list. parse_history() turns each array element into an entry as it
 * arrives; a helper that meets an unconvertible member throws Unreadable, which rejects the whole
 * file. Every later change goes through _mutate(), which edits the list, writes the whole file at
 * once and then emits changed. add_entry() and move_to_trash() also keep the bin within its limit.
 * load() belongs before any change, since it can replace the list, and flush() only repeats a
 * write that failed.
 */
#include "stores/transcript_store.h"

#include "records/tags.h"
#include "catalogue/constants.h"
#include "stores/json_conversions.h"
#include "stores/json_text_writer.h"
#include "utils/clock.h"

#include <QDir>
#include <QUuid>
#include <algorithm>
#include <cmath>

namespace ambrel {

namespace {

using namespace json_conversions;

// Thrown while reading when a converted member cannot be converted: the whole
// file is then unreadable.
struct Unreadable {};

QString text_or(const JsonValue& object, const char* key, const QString& fallback)
{
    const JsonValue* value = member(object, key);
    return value && value->is_string() ? value->string : fallback;
}

std::optional<QString> optional_text(const JsonValue& object, const char* key)
{
    const JsonValue* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->string;
}

// A number too large for a double reads as infinity, which has no JSON form to
// write back: it is as good as absent.
std::optional<double> optional_real(const JsonValue& object, const char* key)
{
    const JsonValue* value = member(object, key);
    // Only JSON numbers count, so "0.9" in quotes is treated as absent.
    if (!value || !value->is_number() || !std::isfinite(value->number())) return std::nullopt;
    return value->number();
}

// Stricter than text_or(): a missing member gives the fallback, but one that is present and cannot
// be converted ends the reading of the whole file.
qint64 integer_or(const JsonValue& object, const char* key, qint64 fallback)
{
    const JsonValue* value = member(object, key);
    if (!value) return fallback;
    const std::optional<qint64> v = to_integer(*value);
    if (!v) throw Unreadable{};
    return *v;
}

double real_or(const JsonValue& object, const char* key, double fallback)
{
    const JsonValue* value = member(object, key);
    if (!value) return fallback;
    const std::optional<double> v = to_real(*value);
    if (!v) throw Unreadable{};
    return *v;
}

QList<TranscriptionWord> words_from_json(const JsonValue& object, const char* key)
{
    QList<TranscriptionWord> words;
    if (const JsonValue* items = member(object, key); items && items->is_array()) {
        for (const JsonValue& word : items->items) {
            if (!word.is_object()) throw Unreadable{};
            words.append({text_or(word, "text", QString()), integer_or(word, "start_ms", 0),
                          integer_or(word, "end_ms", 0), real_or(word, "probability", 0.0)});
        }
    }
    return words;
}

void write_words(JsonTextWriter& out, const char* key, const QList<TranscriptionWord>& words)
{
    out.key(key), out.begin_array();
    for (const TranscriptionWord& word : words) {
        out.begin_object();
        out.key("text"), out.value(word.text);
        out.key("start_ms"), out.value(word.start_ms);
        out.key("end_ms"), out.value(word.end_ms);
        out.key("probability"), out.value(word.probability);
        out.end_object();
    }
    out.end_array();
}

// position is the segment's index in its entry and stands in for a missing id: the third segment
// gets 2.
TranscriptionSegment segment_from_json(const JsonValue& object, qint64 position)
{
    if (!object.is_object()) throw Unreadable{};
    TranscriptionSegment segment;
    segment.id = integer_or(object, "id", position);
    segment.text = text_or(object, "text", QString());
    segment.start_ms = integer_or(object, "start_ms", 0);
    segment.end_ms = integer_or(object, "end_ms", 0);
    segment.confidence = optional_real(object, "confidence");
    segment.words = words_from_json(object, "words");
    // A correction is kept only with the recogniser's text to undo it to.
    segment.recognised_text = optional_text(object, "recognised_text");
    // Words without recognised_text are ignored, and since history_to_json() writes from the
    // record, they are gone after the next save.
    if (segment.recognised_text)
        segment.recognised_words = words_from_json(object, "recognised_words");
    return segment;
}

// Keys taken as stored fall back to their defaults when they hold an unexpected
// type; only converted keys make the file unreadable.
TranscriptionEntry entry_from_json(const JsonValue& object)
{
    if (!object.is_object()) throw Unreadable{};
    TranscriptionEntry entry;
    const JsonValue* id = member(object, "id");
    // The new id lives only in memory until some change writes the file; load() does not write, so
    // loading the same file again would give another id.
    entry.id = id && id->is_string() ? id->string : TranscriptStore::new_entry_id();
    entry.created_at = real_or(object, "created_at", 0.0);
    entry.source = entry_source_from_tag(text_or(object, "source", QString())).value_or(EntrySource::Microphone);
    entry.text = text_or(object, "text", QString());
    entry.duration_ms = integer_or(object, "duration_ms", 0);
    entry.model = optional_text(object, "model");
    // In memory the path uses forward slashes; history_to_json() turns it back. On Windows
    // C:\a\b.wav in the file is C:/a/b.wav here.
    entry.audio_path = QDir::fromNativeSeparators(text_or(object, "audio_path", QString()));
    if (const JsonValue* segments = member(object, "segments"); segments && segments->is_array()) {
        qint64 position = 0;
        for (const JsonValue& segment : segments->items) entry.segments.append(segment_from_json(segment, position++));
    }
    entry.recognised_text = optional_text(object, "recognised_text");
    // Only the exact tag "trashed" puts an entry in the bin.
    entry.state = text_or(object, "state", QString()) == QLatin1String("trashed") ? EntryState::Trashed
                                                                                  : EntryState::Active;
    entry.trashed_at = optional_real(object, "trashed_at");
    return entry;
}

// Missing, zero and non-finite times all sort as 0.
double sort_key(const TranscriptionEntry& entry)
{
    // std::stable_sort needs a strict weak ordering, which a NaN key would break.
    return std::isfinite(entry.created_at) ? entry.created_at : 0.0;
}


}  // namespace

// Elements become entries one by one, so the parsed text of the whole file is
// never held at once.
std::optional<QList<TranscriptionEntry>> parse_history(const QByteArray& bytes)
{
    QList<TranscriptionEntry> entries;
    const bool read = JsonValue::parse_elements(bytes, [&entries](JsonValue&& element) {
        // A file of exactly MAX_READ_ENTRIES is accepted; one element more refuses the whole file
        // instead of cutting it short, so load() has it kept aside rather than overwritten.
        if (entries.size() >= TranscriptStore::MAX_READ_ENTRIES) return false;
        try {
            entries.append(entry_from_json(element));
        } catch (const Unreadable&) {
            // Caught inside the callback, so the exception never travels through parse_elements();
            // false stops the parsing instead.
            return false;
        }
        return true;
    });
    if (!read) return std::nullopt;
    return entries;
}

QByteArray history_to_json(const QList<TranscriptionEntry>& entries, qsizetype size_hint)
{
    JsonTextWriter out(size_hint);
    out.begin_array();
    for (const TranscriptionEntry& entry : entries) {
        out.begin_object();
        out.key("id"), out.value(entry.id);
        // null would not read back as a time.
        out.key("created_at"), out.value(std::isfinite(entry.created_at) ? entry.created_at : 0.0);
        out.key("source"), out.value(to_tag(entry.source));
        out.key("text"), out.value(entry.text);
        out.key("duration_ms"), out.value(entry.duration_ms);
        out.key("model"), out.value(entry.model);
        out.key("audio_path"), out.value(QDir::toNativeSeparators(entry.audio_path));
        out.key("segments"), out.begin_array();
        for (const TranscriptionSegment& segment : entry.segments) {
            out.begin_object();
            out.key("id"), out.value(segment.id);
            out.key("text"), out.value(segment.text);
            out.key("start_ms"), out.value(segment.start_ms);
            out.key("end_ms"), out.value(segment.end_ms);
            out.key("confidence"), out.value(segment.confidence);
            // Only where there are words or corrections: a history without them keeps its layout.
            if (!segment.words.isEmpty())
                write_words(out, "words", segment.words);
            if (segment.recognised_text) {
                out.key("recognised_text"), out.value(*segment.recognised_text);
                if (!segment.recognised_words.isEmpty())
                    write_words(out, "recognised_words", segment.recognised_words);
            }
            out.end_object();
        }
        out.end_array();
        if (entry.recognised_text)
            out.key("recognised_text"), out.value(*entry.recognised_text);
        out.key("state"), out.value(to_tag(entry.state));
        out.key("trashed_at"), out.value(entry.trashed_at);
        out.end_object();
    }
    out.end_array();
    return out.take();
}

QString TranscriptStore::new_entry_id()
{
    return QStringLiteral("tx-") + QUuid::createUuid().toString(QUuid::Id128);
}

TranscriptStore::TranscriptStore(const QString& path, QObject* parent)
    : TranscriptStore(path, now_seconds, parent)
{
}

TranscriptStore::TranscriptStore(const QString& path, Clock clock, QObject* parent)
    : QObject(parent), file_(path), clock_(std::move(clock))
{
}

void TranscriptStore::load()
{
    if (loaded_) return;
    // Set before reading, so a failed read is not repeated and a slot on changed that calls load()
    // returns at once.
    loaded_ = true;
    const StoreFile::ReadResult read = file_.read();
    if (read.status == StoreFile::ReadStatus::Read) {
        if (std::optional<QList<TranscriptionEntry>> parsed = parse_history(read.bytes)) {
            entries_ = std::move(*parsed);
        } else {
            file_.keep_before_next_write();
        }
    } else if (read.status == StoreFile::ReadStatus::Failed) {
        file_.keep_before_next_write();
    }
    // The order in the file is not relied on. Neither the active limit nor the bin limit is
    // applied here; they take effect with the next change that checks them.
    _sort();
    emit changed(entries_);
}

QList<TranscriptionEntry> TranscriptStore::entries() const
{
    // QList shares its data until one side changes, so this copy is cheap and later changes to the
    // store do not reach it.
    return entries_;
}

QList<TranscriptionEntry> TranscriptStore::snapshot() const
{
    return entries();
}

template <typename Mutate>
std::optional<QString> TranscriptStore::_mutate(Mutate mutate)
{
    // The list changes first and stays changed even if the write fails; the error then goes to the
    // caller and, after changed, out through write_failed. All of this also happens when the ids
    // matched nothing.
    mutate();
    const std::optional<QString> error = _persist();
    emit changed(entries_);
    if (error) emit write_failed(*error);
    return error;
}

std::optional<QString> TranscriptStore::add_entry(TranscriptionEntry entry)
{
    entry.state = EntryState::Active;
    entry.trashed_at.reset();
    return _mutate([this, &entry] {
        // Prepended before the stable sort, so among entries with equal times the one just added
        // comes first.
        entries_.prepend(std::move(entry));
        _sort();
        // Active entries beyond the limit move to the bin rather than being lost.
        const double now = clock_();
        QList<TranscriptionEntry> active;
        QList<TranscriptionEntry> trashed;
        // The list is newest first, so the active entries past the limit are the oldest. With the
        // limit reached, adding one entry moves one to the bin, which is the new one itself if its
        // created_at is the earliest.
        for (TranscriptionEntry& e : entries_) {
            if (e.state != EntryState::Trashed && active.size() >= MAX_HISTORY_ENTRIES) {
                e.state = EntryState::Trashed;
                e.trashed_at = now;
            }
            (e.state == EntryState::Trashed ? trashed : active).append(std::move(e));
        }
        active.append(std::move(trashed));
        entries_ = std::move(active);
        // Runs after the overflow has been moved, since that may push the bin over its own limit.
        _bound_bin();
    });
}

std::optional<QString> TranscriptStore::update_entry(const TranscriptionEntry& entry)
{
    const auto stored = std::find_if(entries_.begin(), entries_.end(),
                                     [&entry](const TranscriptionEntry& e) { return e.id == entry.id; });
    // An unknown id writes nothing and emits nothing, and the result looks the same as a
    // successful update.
    if (stored == entries_.end())
        return std::nullopt;
    const qsizetype at = stored - entries_.begin();
    return _mutate([this, at, &entry] {
        // Where an entry is, and since when, stays the store's.
        TranscriptionEntry& e = entries_[at];
        const EntryState state = e.state;
        const std::optional<double> trashed_at = e.trashed_at;
        e = entry;
        e.state = state;
        e.trashed_at = trashed_at;
        // Comes last, because created_at may have changed and sorting can put another entry in the
        // place e refers to.
        _sort();
    });
}

std::optional<QString> TranscriptStore::move_to_trash(const QSet<QString>& ids)
{
    return _mutate([this, &ids] {
        for (TranscriptionEntry& e : entries_) {
            // Entries already in the bin keep their time.
            if (e.state == EntryState::Trashed || !ids.contains(e.id)) continue;
            e.state = EntryState::Trashed;
            if (!e.trashed_at || *e.trashed_at == 0.0) e.trashed_at = e.created_at;
        }
        _sort();
        _bound_bin();
    });
}

// The active limit is not checked here; the next add_entry() moves any excess back to the bin.
std::optional<QString> TranscriptStore::restore(const QSet<QString>& ids)
{
    return _mutate([this, &ids] {
        for (TranscriptionEntry& e : entries_) {
            if (e.state != EntryState::Trashed || !ids.contains(e.id)) continue;
            e.state = EntryState::Active;
            e.trashed_at.reset();
        }
        _sort();
    });
}

std::optional<QString> TranscriptStore::purge(const QSet<QString>& ids)
{
    return _mutate([this, &ids] {
        // The state is not tested, so an active entry with a listed id is deleted as well. Only
        // the record goes; the file at audio_path is left alone.
        entries_.removeIf([&ids](const TranscriptionEntry& e) { return ids.contains(e.id); });
    });
}

std::optional<QString> TranscriptStore::clear()
{
    return _mutate([this] { entries_.clear(); });
}

std::optional<QString> TranscriptStore::clear_trash()
{
    return _mutate([this] {
        entries_.removeIf([](const TranscriptionEntry& e) { return e.state == EntryState::Trashed; });
    });
}

void TranscriptStore::_sort()
{
    std::stable_sort(entries_.begin(), entries_.end(), [](const TranscriptionEntry& a, const TranscriptionEntry& b) {
        return sort_key(a) > sort_key(b);
    });
}

void TranscriptStore::_bound_bin()
{
    // Pointers into entries_, valid only while the list is unchanged; the ids are therefore copied
    // into dropped before removeIf() runs.
    QList<const TranscriptionEntry*> trashed;
    for (const TranscriptionEntry& e : std::as_const(entries_))
        if (e.state == EntryState::Trashed) trashed.append(&e);
    if (trashed.size() <= MAX_TRASHED_ENTRIES) return;
    const auto trashed_when = [](const TranscriptionEntry* e) { return e->trashed_at.value_or(sort_key(*e)); };
    std::stable_sort(trashed.begin(), trashed.end(), [&](const TranscriptionEntry* a, const TranscriptionEntry* b) {
        return trashed_when(a) > trashed_when(b);
    });
    QSet<QString> dropped;
    // The pointers are sorted latest first, so with two entries too many the last two, those with
    // the earliest times, are dropped.
    for (qsizetype i = MAX_TRASHED_ENTRIES; i < trashed.size(); ++i) dropped.insert(trashed.at(i)->id);
    // The state test spares an active entry that shares its id with a dropped one.
    entries_.removeIf([&](const TranscriptionEntry& e) { return e.state == EntryState::Trashed && dropped.contains(e.id); });
}

std::optional<QString> TranscriptStore::_persist()
{
    // The hint is the last text's size plus an eighth, so 8000 bytes give 9000, which allows for a
    // history that grew a little.
    const QByteArray text = history_to_json(entries_, last_text_size_ + last_text_size_ / 8);
    last_text_size_ = text.size();
    std::optional<QString> error = file_.write(text);
    unsaved_ = error.has_value();
    return error;
}

// Each change is written at once, so there is work here only after a failed write. An error is
// returned but not emitted.
std::optional<QString> TranscriptStore::flush()
{
    if (!unsaved_)
        return std::nullopt;
    return _persist();
}

}  // namespace ambrel
