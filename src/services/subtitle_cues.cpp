#include "services/subtitle_cues.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

namespace ambrel {
namespace {

// A word as the cutter weighs it; its end is never before its start.
struct SubtitleWord {
    QString text;
    qint64 start = 0;
    qint64 end = 0;
    qsizetype width = 0;
};

enum class SubtitleBreak { Inside, Clause, Sentence };

// The cost of ending a cue after a word, by what the word ends. A cue may end
// inside a sentence, but one that ends where the sentence does reads better.
constexpr double CUE_COST = 1.0;
constexpr double CUE_BREAK_INSIDE = 1.5;
constexpr double CUE_BREAK_CLAUSE = 0.5;
// Ending a cue at half a pause costs half as much.
constexpr qint64 SHORT_PAUSE_MS = SUBTITLE_PAUSE_MS / 2;
// The same for where the two lines of a cue part, in characters of imbalance.
constexpr qsizetype LINE_BREAK_INSIDE = 10;
constexpr qsizetype LINE_BREAK_CLAUSE = 4;

SubtitleBreak subtitle_break_after(const QString& word)
{
    static const QString closing = QStringLiteral("\"')]}\u00bb\u201d\u2019\u300d\u300f");
    static const QString sentence = QStringLiteral(".?!\u2026\u3002\uff01\uff1f");
    static const QString clause = QStringLiteral(",;:\u2013\u2014\u3001\uff0c\uff1b\uff1a");
    qsizetype last = word.size() - 1;
    while (last > 0 && closing.contains(word[last]))
        --last;
    if (last < 0)
        return SubtitleBreak::Inside;
    if (sentence.contains(word[last]))
        return SubtitleBreak::Sentence;
    return clause.contains(word[last]) ? SubtitleBreak::Clause : SubtitleBreak::Inside;
}

// A blank line ends a cue in both formats, so blank lines inside a text are dropped.
// Every CR and LF ends a line (blank lines go anyway, so CR LF needs no case of its
// own). Split by hand: a regular expression matches nothing in text holding an
// unpaired surrogate, which left its line breaks inside the cue.
QStringList subtitle_text_lines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != QLatin1Char('\r') && text[i] != QLatin1Char('\n'))
            continue;
        const QStringView line = QStringView(text).mid(start, i - start);
        if (!line.trimmed().isEmpty())
            lines << line.toString();
        start = i + 1;
    }
    return lines;
}

// The segment's words that show something; a line break inside one would split
// the cue's line, so it becomes a blank.
QList<SubtitleWord> subtitle_words(const QList<ResultWord>& words)
{
    QList<SubtitleWord> kept;
    for (const ResultWord& word : words) {
        QString text = word.text;
        text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        text = text.trimmed();
        if (text.isEmpty())
            continue;
        const qsizetype width = subtitle_text_width(text);
        kept.append({std::move(text), word.start, std::max(word.start, word.end), width});
    }
    return kept;
}

// One segment's words with the sums their lines are measured by.
class SubtitleCutter {
public:
    SubtitleCutter(const QList<SubtitleWord>& words, const SubtitleLimits& limits)
        : words_(words),
          max_chars_(std::max(1, limits.max_line_chars)),
          max_ms_(limits.max_cue_seconds * 1000.0)
    {
        widths_before_.reserve(words_.size() + 1);
        widths_before_.push_back(0);
        for (const SubtitleWord& word : words_)
            widths_before_.push_back(widths_before_.back() + word.width);
    }

    QList<SubtitleCue> cues() const
    {
        // The cheapest cut of the words before each position, and where its last cue
        // starts. A cue that cannot hold a word stays too small for every word after
        // it, so the search from each start ends at the first that does not fit.
        const qsizetype n = words_.size();
        std::vector<double> cost(n + 1, std::numeric_limits<double>::infinity());
        std::vector<qsizetype> cue_start(n + 1, 0);
        cost[0] = 0;
        for (qsizetype from = 0; from < n; ++from) {
            qint64 end = words_[from].end;
            for (qsizetype to = from + 1; to <= n; ++to) {
                if (to > from + 1) {
                    const SubtitleWord& word = words_[to - 1];
                    if (word.start - words_[to - 2].end >= SUBTITLE_PAUSE_MS)
                        break;
                    end = std::max(end, word.end);
                    if (!(double(end - words_[from].start) <= max_ms_) || !_fits_two_lines(from, to))
                        break;
                }
                const double total = cost[from] + _cue_cost(from, to);
                if (total < cost[to]) {
                    cost[to] = total;
                    cue_start[to] = from;
                }
            }
        }
        QList<SubtitleCue> cut;
        for (qsizetype to = n; to > 0; to = cue_start[to])
            cut.prepend(_cue(cue_start[to], to));
        return cut;
    }

private:
    // The words [from, to) on one line, one blank between each two.
    qsizetype _line_width(qsizetype from, qsizetype to) const
    {
        return widths_before_[to] - widths_before_[from] + (to - from - 1);
    }

    bool _fits_line(qsizetype from, qsizetype to) const
    {
        return to - from == 1 || _line_width(from, to) <= max_chars_;
    }

    // Whether the words fit one line or two: the second line made as long as it can
    // be leaves the least for the first.
    bool _fits_two_lines(qsizetype from, qsizetype to) const
    {
        if (_fits_line(from, to))
            return true;
        qsizetype low = from + 1;
        qsizetype high = to - 1;  // a single word always fits
        while (low < high) {
            const qsizetype middle = low + (high - low) / 2;
            if (_fits_line(middle, to))
                high = middle;
            else
                low = middle + 1;
        }
        return _fits_line(from, low);
    }

    // Every cue costs, so that words share one where they can; room left unused
    // costs more the more there is, so that the cues of a long sentence come out
    // alike rather than full ones and a stray word.
    double _cue_cost(qsizetype from, qsizetype to) const
    {
        const double room = 2.0 * double(max_chars_);
        const double unused = std::clamp((room - double(_line_width(from, to))) / room, 0.0, 1.0);
        double cost = CUE_COST + unused * unused;
        if (to < words_.size()) {
            double at = 0;
            switch (subtitle_break_after(words_[to - 1].text)) {
            case SubtitleBreak::Sentence: break;
            case SubtitleBreak::Clause: at = CUE_BREAK_CLAUSE; break;
            case SubtitleBreak::Inside: at = CUE_BREAK_INSIDE; break;
            }
            if (words_[to].start - words_[to - 1].end >= SHORT_PAUSE_MS)
                at /= 2;
            cost += at;
        }
        return cost;
    }

    SubtitleCue _cue(qsizetype from, qsizetype to) const
    {
        SubtitleCue cue;
        cue.start = words_[from].start;
        cue.end = cue.start;
        for (qsizetype i = from; i < to; ++i)
            cue.end = std::max(cue.end, words_[i].end);
        const qsizetype split = _line_split(from, to);
        cue.lines << _joined(from, split);
        if (split < to)
            cue.lines << _joined(split, to);
        return cue;
    }

    // Where the second line starts (`to` for one line): the two lines as alike as
    // they can be, parted after a sentence or a clause when that costs little.
    qsizetype _line_split(qsizetype from, qsizetype to) const
    {
        if (_fits_line(from, to))
            return to;
        qsizetype best = to;
        qsizetype best_score = std::numeric_limits<qsizetype>::max();
        for (qsizetype split = from + 1; split < to; ++split) {
            if (!_fits_line(from, split) || !_fits_line(split, to))
                continue;
            qsizetype score = std::abs(_line_width(from, split) - _line_width(split, to));
            switch (subtitle_break_after(words_[split - 1].text)) {
            case SubtitleBreak::Sentence: break;
            case SubtitleBreak::Clause: score += LINE_BREAK_CLAUSE; break;
            case SubtitleBreak::Inside: score += LINE_BREAK_INSIDE; break;
            }
            if (score < best_score) {
                best_score = score;
                best = split;
            }
        }
        return best;
    }

    QString _joined(qsizetype from, qsizetype to) const
    {
        QString line = words_[from].text;
        for (qsizetype i = from + 1; i < to; ++i)
            line += QLatin1Char(' ') + words_[i].text;
        return line;
    }

    const QList<SubtitleWord>& words_;
    const qsizetype max_chars_;
    const double max_ms_;
    std::vector<qsizetype> widths_before_;
};

}  // namespace

qsizetype subtitle_text_width(QStringView text)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (graphemes.toNextBoundary() != -1)
        ++count;
    return count;
}

QList<SubtitleCue> subtitle_cues(const QList<ResultSegment>& segments, const SubtitleLimits& limits)
{
    QList<SubtitleCue> cues;
    bool after_words = false;
    // Words of a recogniser may overlap a little; their cues may not. Cues of
    // segments alone keep the segments' times, as they always did.
    const auto append = [&cues, &after_words](SubtitleCue cue, bool from_words) {
        if ((from_words || after_words) && !cues.isEmpty()) {
            cue.start = std::max(cue.start, cues.last().end);
            cue.end = std::max(cue.end, cue.start);
        }
        cues.append(std::move(cue));
        after_words = from_words;
    };
    for (const ResultSegment& segment : segments) {
        const QList<SubtitleWord> words = subtitle_words(segment.words);
        if (words.isEmpty()) {
            QStringList lines = subtitle_text_lines(segment.text);
            if (!lines.isEmpty())
                append({segment.start, segment.end, std::move(lines)}, false);
            continue;
        }
        for (SubtitleCue& cue : SubtitleCutter(words, limits).cues())
            append(std::move(cue), true);
    }
    return cues;
}

}  // namespace ambrel
