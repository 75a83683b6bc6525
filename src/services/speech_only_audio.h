#pragma once

#include "native/whisper_voice_detector.h"

#include <QList>
#include <span>
#include <vector>

namespace ambrel {

// The stretches of speech of a recording joined into one shorter clip, a tenth of
// a second of silence between them so words do not run together, and the way back
// from a time in the clip to a time in the recording.
class SpeechOnlyAudio {
public:
    static constexpr qint64 GAP_SAMPLES = 1600;

    // `spans` ordered and apart, within `samples`.
    SpeechOnlyAudio(std::span<const float> samples, const QList<SampleSpan>& spans);

    const std::vector<float>& samples() const { return samples_; }

    // A time in the joined clip as a time in the recording, both in milliseconds:
    // within a stretch it moves with it; within a gap it spreads over the silence
    // that was left out.
    qint64 original_ms(qint64 joined_ms) const;

private:
    struct Anchor {
        qint64 joined;    // samples
        qint64 original;  // samples
    };
    std::vector<float> samples_;
    std::vector<Anchor> anchors_;
};

}  // namespace ambrel
