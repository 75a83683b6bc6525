/*
 * Joins the speech stretches into one clip and notes an anchor, a position in the clip paired with
 * one in the recording, at both ends of each stretch. original_ms() finds the anchors around a
 * time and interpolates between them. Its binary search relies on the spans being in order.
 */
#include "services/speech_only_audio.h"

#include "audio/audio_format.h"

#include <algorithm>

namespace ambrel {

SpeechOnlyAudio::SpeechOnlyAudio(std::span<const float> samples, const QList<SampleSpan>& spans)
{
    qint64 total = 0;
    for (const SampleSpan& span : spans)
        total += span.end - span.begin;
    // Without spans the count less one is -1, which max() lifts to no gaps.
    samples_.reserve(static_cast<std::size_t>(total + GAP_SAMPLES * std::max<qsizetype>(0, spans.size() - 1)));
    for (qsizetype i = 0; i < spans.size(); ++i) {
        const SampleSpan& span = spans[i];
        if (i > 0) {
            // The gap stands for the silence between the two stretches.
            anchors_.push_back({qint64(samples_.size()), spans[i - 1].end});
            samples_.insert(samples_.end(), GAP_SAMPLES, 0.0f);
        }
        anchors_.push_back({qint64(samples_.size()), span.begin});
        samples_.insert(samples_.end(), samples.begin() + span.begin, samples.begin() + span.end);
    }
    if (!spans.isEmpty())
        anchors_.push_back({qint64(samples_.size()), spans.last().end});
}

qint64 SpeechOnlyAudio::original_ms(qint64 joined_ms) const
{
    if (anchors_.empty())
        return joined_ms;
    const qint64 joined = joined_ms * SAMPLES_PER_MS;
    // The last anchor at or before `joined`; before the first, the first.
    auto next = std::upper_bound(anchors_.begin(), anchors_.end(), joined,
                                 [](qint64 value, const Anchor& anchor) { return value < anchor.joined; });
    if (next == anchors_.begin())
        return anchors_.front().original / SAMPLES_PER_MS;
    const Anchor& from = *(next - 1);
    // Past the clip's end, time runs on from the last stretch's end.
    if (next == anchors_.end())
        return (from.original + joined - from.joined) / SAMPLES_PER_MS;
    const Anchor& to = *next;
    const qint64 span = to.joined - from.joined;
    // With spans 16000-32000 and 64000-80000 the gap runs from 16000 to 17600 in the clip, so
    // joined 16800, halfway through, gives 32000 + 800 * 32000 / 1600 = 48000.
    const qint64 original = span == 0 ? from.original
                                      : from.original + (joined - from.joined) * (to.original - from.original) / span;
    return original / SAMPLES_PER_MS;
}

}  // namespace ambrel
