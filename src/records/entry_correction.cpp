/*
 * Applies and takes back a user's corrections to a transcription entry, working on a copy of it.
 * Index -1 means the text of an entry without segments; any other index names a segment, and the
 * entry's text is then settled from its segments. A stored recognised text is what marks a
 * correction, so it is set on the first change and cleared on undo. Both correcting and undoing
 * return nullopt when there is nothing to change or the index does not fit.
 */
#include "records/entry_correction.h"

#include <QStringList>
#include <algorithm>
#include <utility>

namespace ambrel {
namespace {

// The recogniser's times carried over to the user's words.
QList<TranscriptionWord> retimed_words(const QList<TranscriptionWord>& heard, const QString& text)
{
    const QStringList texts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<TranscriptionWord> words;
    if (heard.isEmpty() || texts.isEmpty())
        return words;
    // With equal counts words pair up by position, so each keeps its heard times and probability
    // even if respelled.
    if (texts.size() == heard.size()) {
        for (qsizetype i = 0; i < texts.size(); ++i)
            words.append({texts[i], heard[i].start_ms, heard[i].end_ms, heard[i].probability});
        return words;
    }
    // Words added or taken away: each takes a share of the span as long as its text.
    const qint64 begin = heard.first().start_ms;
    const qint64 span = std::max<qint64>(heard.last().end_ms - begin, 0);
    qsizetype total = 0;
    for (const QString& word : texts)
        total += word.size();
    qsizetype before = 0;
    for (const QString& word : texts) {
        // Start and end use the same running count, so words meet without gaps and the last ends
        // at the span's end. For "a bcd" heard over 1000 to 2000 ms, total is 4: "a" gets 1000 to
        // 1250, "bcd" 1250 to 2000. Empty parts were skipped, so total is never zero here.
        const qint64 start = begin + span * before / total;
        before += word.size();
        words.append({word, start, begin + span * before / total, 1.0});
    }
    return words;
}

QString joined_text(const TranscriptionEntry& entry)
{
    QStringList texts;
    for (const TranscriptionSegment& segment : entry.segments)
        if (const QString text = segment.text.trimmed(); !text.isEmpty())
            texts << text;
    return texts.join(QLatin1Char(' '));
}

bool any_segment_corrected(const TranscriptionEntry& entry)
{
    return std::any_of(entry.segments.begin(), entry.segments.end(),
                       [](const TranscriptionSegment& segment) { return segment.recognised_text.has_value(); });
}

// The entry's text after a segment changed: back to the recogniser's exactly once
// nothing is corrected, so an undone entry is the entry it was.
void settle_text(TranscriptionEntry& entry)
{
    if (any_segment_corrected(entry)) {
        // Stored only once, or a second correction would overwrite the recogniser's text with an
        // already corrected one.
        if (!entry.recognised_text)
            entry.recognised_text = entry.text;
        entry.text = joined_text(entry);
    } else if (entry.recognised_text) {
        entry.text = *std::exchange(entry.recognised_text, std::nullopt);
    }
}

}  // namespace

std::optional<TranscriptionEntry> corrected(const TranscriptionEntry& entry, int index, const QString& text)
{
    const QString wanted = text.simplified();
    TranscriptionEntry changed = entry;
    if (index == -1) {
        if (!entry.segments.isEmpty() || wanted == entry.text)
            return std::nullopt;
        const QString heard = entry.recognised_text.value_or(entry.text);
        changed.text = wanted;
        changed.recognised_text = wanted == heard ? std::nullopt : std::optional<QString>(heard);
        return changed;
    }
    if (index < 0 || index >= entry.segments.size() || wanted == entry.segments[index].text.trimmed())
        return std::nullopt;
    TranscriptionSegment& segment = changed.segments[index];
    // Typing the recognised text back counts as an undo, which also restores the original words
    // and their times.
    if (wanted == segment.recognised_text.value_or(segment.text).trimmed())
        return uncorrected(entry, index);
    if (!segment.recognised_text) {
        segment.recognised_text = segment.text;
        segment.recognised_words = segment.words;
    }
    segment.text = wanted;
    // Timed from the recogniser's words, not the current ones, so repeated edits do not pile up
    // estimated times.
    segment.words = retimed_words(segment.recognised_words, wanted);
    settle_text(changed);
    return changed;
}

std::optional<TranscriptionEntry> uncorrected(const TranscriptionEntry& entry, int index)
{
    TranscriptionEntry changed = entry;
    if (index == -1) {
        if (!entry.segments.isEmpty() || !entry.recognised_text)
            return std::nullopt;
        changed.text = *std::exchange(changed.recognised_text, std::nullopt);
        return changed;
    }
    if (index < 0 || index >= entry.segments.size() || !entry.segments[index].recognised_text)
        return std::nullopt;
    TranscriptionSegment& segment = changed.segments[index];
    segment.text = *std::exchange(segment.recognised_text, std::nullopt);
    segment.words = std::exchange(segment.recognised_words, {});
    settle_text(changed);
    return changed;
}

TranscriptionEntry retranscribed(const TranscriptionEntry& entry, const TranscriptionEntry& fresh)
{
    TranscriptionEntry changed = entry;
    changed.text = fresh.text;
    changed.segments = fresh.segments;
    changed.duration_ms = fresh.duration_ms;
    changed.model = fresh.model;
    // The old recognised text belongs to the replaced transcription; keeping it would mark the
    // fresh one as corrected.
    changed.recognised_text.reset();
    return changed;
}

bool is_corrected(const TranscriptionEntry& entry)
{
    return entry.recognised_text.has_value() || any_segment_corrected(entry);
}

}  // namespace ambrel
