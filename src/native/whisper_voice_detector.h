#pragma once

#include "native/pcm_view.h"

#include <QList>
#include <QString>

namespace ambrel {

class WhisperCppRuntime;

// A stretch of the input, in samples: [begin, end).
struct SampleSpan {
    qint64 begin = 0;
    qint64 end = 0;

    bool operator==(const SampleSpan&) const = default;
};

// Adds `span` after the ordered, apart `spans`: joined to the last one where they
// touch or overlap, left out when empty.
void append_span(QList<SampleSpan>& spans, const SampleSpan& span);

// A voice-detector model loaded into the speech library: finds where in 16 kHz
// mono audio someone speaks. Run here rather than inside the library's
// transcription, which gives the detector a fixed four threads: hundreds of times
// slower on a machine with two cores.
class WhisperVoiceDetector {
public:
    // Throws WhisperRuntimeError when the library has no voice detection or
    // refuses the file; check the file (DetectorModelCheck) first, the library trusts it.
    WhisperVoiceDetector(WhisperCppRuntime& runtime, const QString& model_path);
    ~WhisperVoiceDetector();
    WhisperVoiceDetector(const WhisperVoiceDetector&) = delete;
    WhisperVoiceDetector& operator=(const WhisperVoiceDetector&) = delete;

    // The stretches of speech in `pcm` (float32), in order, with the library's
    // default thresholds and padding. Throws WhisperRuntimeError when detection fails.
    QList<SampleSpan> speech(const PcmView& pcm);

private:
    WhisperCppRuntime& runtime_;
    void* context_ = nullptr;
};

}  // namespace ambrel
