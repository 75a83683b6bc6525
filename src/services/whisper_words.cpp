#include "services/whisper_words.h"

#include "native/utf8_decoding.h"

#include <QString>
#include <algorithm>
#include <utility>

namespace ambrel::whisper_words {
namespace {

// The library counts time in 10 ms steps.
constexpr qint64 MS_PER_TICK = 10;

bool blank(char byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

// Punctuation alone that ends or follows what came before: not an opening bracket
// or quote, which belongs to the word after it.
bool closing_punctuation(const QByteArray& utf8)
{
    const QString text = QString::fromUtf8(utf8).trimmed();
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPunct(); }))
        return false;
    const QChar first = text.front();
    const bool opens = first.category() == QChar::Punctuation_Open
                       || first.category() == QChar::Punctuation_InitialQuote
                       || QStringLiteral("\"'\u00BF\u00A1").contains(first);
    return !opens;
}

}  // namespace

QList<ResultWord> words(const WhisperSegment& segment, QByteArray& carry)
{
    const qint64 first = segment.start_ticks * MS_PER_TICK;
    const qint64 last = std::max(first, segment.end_ticks * MS_PER_TICK);
    const auto within = [first, last](qint64 ticks) { return std::clamp(ticks * MS_PER_TICK, first, last); };

    QByteArray inherited = std::exchange(carry, QByteArray());
    QList<ResultWord> found;
    QByteArray pending;  // the open word's bytes: a token may end inside a character
    bool open = false;
    ResultWord word;
    // Only the segment's last word may leave an unfinished character to the next
    // segment; within a segment a blank follows it, so it can never complete.
    const auto close = [&](bool last) {
        if (!open)
            return;
        open = false;
        QByteArray unfinished;
        word.text = decode_utf8_carrying(pending, unfinished).trimmed();
        pending.clear();
        if (last)
            carry = unfinished;
        if (word.text.isEmpty())
            return;
        if (!found.isEmpty())
            word.start = std::max(word.start, found.last().end);
        word.end = std::max(word.end, word.start);
        found << word;
    };
    for (const WhisperToken& token : segment.tokens) {
        if (token.special || token.utf8.isEmpty())
            continue;
        const QByteArray bytes = std::exchange(inherited, QByteArray()) + token.utf8;
        if (std::all_of(token.utf8.begin(), token.utf8.end(), blank)) {
            close(false);
            continue;
        }
        if (blank(token.utf8.front()) && !(open && closing_punctuation(token.utf8)))
            close(false);
        if (!open) {
            open = true;
            word = ResultWord{};
            word.start = within(token.start_ticks);
            word.end = word.start;
            word.probability = token.probability;
        }
        pending += bytes;
        word.end = std::max(word.end, within(token.end_ticks));
        word.probability = std::min(word.probability, double(token.probability));
    }
    close(true);
    if (!inherited.isEmpty())  // no token took it: it passes on
        carry = inherited;
    return found;
}

}  // namespace ambrel::whisper_words
