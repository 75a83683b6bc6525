#include "services/piece_splitter.h"

#include <algorithm>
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
