#include "services/piece_splitter.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace ambrel {

std::optional<qint64> PieceSplitter::next_cut(std::span<const float> samples, const QList<SampleSpan>& speech,
                                              qint64 heard)
{
    heard = std::clamp<qint64>(heard, 0, qint64(samples.size()));
    qint64 spoken = 0;
    for (qsizetype i = 0; i < speech.size(); ++i) {
        const SampleSpan& span = speech[i];
        if (span.begin >= heard)
            break;
        spoken += std::min(span.end, heard) - span.begin;
        const qint64 pause_end = i + 1 < speech.size() ? std::min(speech[i + 1].begin, heard) : heard;
        if (pause_end - span.end < MIN_PAUSE || spoken < MIN_SPEECH)
            continue;
        // Into the pause, not at its edge: the detector's padding and a trailing
        // consonant stay with the words they end.
        const qint64 cut = span.end + MIN_PAUSE / 2;
        if (cut <= MAX_PIECE)
            return cut;
        break;
    }
    if (heard < MAX_PIECE)
        return std::nullopt;
    return quietest(samples, MAX_PIECE - QUIET_SEARCH, MAX_PIECE);
}

QList<qint64> PieceSplitter::file_cuts(std::span<const float> samples, const QList<SampleSpan>& speech)
{
    const qint64 total = qint64(samples.size());
    QList<qint64> ends;
    qint64 begin = 0;
    qsizetype next_span = 0;  // the first stretch that may end after `begin`
    while (total - begin > MAX_PIECE) {
        const qint64 limit = begin + MAX_PIECE;
        std::optional<qint64> cut;
        // Pauses between stretches, and the silence before the first: into the
        // pause, not at its edge, so a trailing consonant stays with its word.
        while (next_span < speech.size() && speech[next_span].end <= begin)
            ++next_span;
        for (qsizetype i = next_span; i <= speech.size(); ++i) {
            const qint64 pause_begin = std::max(begin, i == 0 ? 0 : speech[i - 1].end);
            const qint64 pause_end = i < speech.size() ? speech[i].begin : total;
            const qint64 at = pause_begin + MIN_PAUSE / 2;
            if (at > limit)
                break;
            // Not so early that the piece is too short to be worth a run.
            if (pause_end - pause_begin >= MIN_PAUSE && at - begin >= MIN_SPEECH)
                cut = at;
        }
        const qint64 end = cut ? *cut : begin + quietest(samples.subspan(std::size_t(begin)), MAX_PIECE - QUIET_SEARCH,
                                                          MAX_PIECE);
        ends << end;
        begin = end;
    }
    ends << total;
    return ends;
}

qint64 PieceSplitter::quietest(std::span<const float> samples, qint64 from, qint64 to)
{
    from = std::clamp<qint64>(from, 0, qint64(samples.size()));
    to = std::clamp<qint64>(to, from, qint64(samples.size()));
    if (to - from <= QUIET_WINDOW)
        return (from + to) / 2;
    // Energy over a sliding window, stepped by 10 ms.
    std::vector<double> energy(std::size_t(to - from) + 1, 0.0);
    for (qint64 i = from; i < to; ++i)
        energy[std::size_t(i - from + 1)] = energy[std::size_t(i - from)] + double(samples[i]) * samples[i];
    constexpr qint64 STEP = RATE / 100;
    qint64 best = from;
    double lowest = -1;
    for (qint64 begin = from; begin + QUIET_WINDOW <= to; begin += STEP) {
        const double level = energy[std::size_t(begin + QUIET_WINDOW - from)] - energy[std::size_t(begin - from)];
        if (lowest < 0 || level <= lowest) {
            lowest = level;
            best = begin;
        }
    }
    return best + QUIET_WINDOW / 2;
}

}  // namespace ambrel
