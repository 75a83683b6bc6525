/*
 * Turns the recogniser's timed subwords into words, then groups the words into segments. words()
 * gathers bytes until a token starts a new word and converts them to text only then; segments()
 * takes such words and decides before each one whether the open segment ends there. Both complete
 * their last item with a final close() after the loop.
 */
#include "services/parakeet_segments.h"

#include <QStringList>
#include <algorithm>

namespace ambrel::parakeet_segments {
namespace {

// The recogniser counts time in 10 ms steps.
constexpr qint64 TICK_MS = 10;

bool ends_sentence(const QString& word)
{
    static const QString ENDS = QStringLiteral(".?!\u2026");
    return !word.isEmpty() && ENDS.contains(word.back());
}

}  // namespace

QList<ResultWord> words(const QList<ParakeetToken>& tokens, qint64 audio_ms)
{
    // The library rounds the last frame up, so it may start at the audio's end, and
    // its token's duration then runs on past it.
    const auto heard = [audio_ms](qint64 ticks) { return std::clamp<qint64>(ticks * TICK_MS, 0, audio_ms); };
    QList<ResultWord> found;
    QByteArray pending;  // the word's bytes: a subword may end inside a character
    ResultWord word;
    const auto close = [&] {
        word.text = QString::fromUtf8(pending).trimmed();
        if (!word.text.isEmpty())
            found << word;
        pending.clear();
    };
    for (const ParakeetToken& token : tokens) {
        // Blank bytes do not count as a word: the next token joins them, and the word keeps the
        // start time of the blank.
        const bool starts = token.word_start || pending.trimmed().isEmpty();
        if (starts && !pending.trimmed().isEmpty())
            close();
        if (pending.isEmpty()) {
            word = ResultWord{};
            word.start = heard(token.start_ticks);
            word.probability = token.probability;
        }
        pending += token.utf8;
        word.end = std::max(word.start, heard(token.end_ticks));
        word.probability = std::min(word.probability, double(token.probability));
    }
    close();
    return found;
}

QList<ResultSegment> segments(const QList<ResultWord>& words)
{
    QList<ResultSegment> cut;
    QStringList texts;
    const auto close = [&] {
        if (texts.isEmpty())
            return;
        cut.last().text = texts.join(QLatin1Char(' '));
        texts.clear();
    };
    for (const ResultWord& word : words) {
        const bool fresh = texts.isEmpty();
        if (!fresh) {
            const ResultSegment& open = cut.last();
            // A gap of exactly 800 ms cuts. A word that brings the segment to exactly 10000 ms
            // still fits; one that brings it to 10001 opens the next. The first word of a segment
            // is not tested, so a longer single word stays whole.
            if (ends_sentence(open.words.last().text) || word.start - open.end >= PAUSE_MS
                || word.end - open.start > MAX_SEGMENT_MS)
                close();
        }
        if (texts.isEmpty()) {
            ResultSegment segment;
            segment.id = int(cut.size());
            segment.start = word.start;
            cut << segment;
        }
        ResultSegment& open = cut.last();
        open.words << word;
        open.end = std::max(open.end, word.end);
        texts << word.text;
    }
    close();
    return cut;
}

}  // namespace ambrel::parakeet_segments
