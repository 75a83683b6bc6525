/*
 * Turns PCM samples into ordered, separate ranges of speech by calling the voice-detection
 * functions of the loaded speech library. The constructor loads the model into a native context,
 * speech() runs it over one buffer and converts the library's times to sample positions, and
 * append_span() merges the results. The runtime is held by reference and must outlive the
 * detector, because the destructor frees the context through it.
 */
#include "native/whisper_voice_detector.h"

#include "native/whisper_cpp_runtime.h"
#include "native/whisper_runtime_error.h"

#include <QFile>
#include <QScopeGuard>
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace ambrel {
namespace {

// The library gives the stretches in centiseconds.
constexpr double SAMPLES_PER_CENTISECOND = 160.0;

}  // namespace

void append_span(QList<SampleSpan>& spans, const SampleSpan& span)
{
    if (span.end <= span.begin)
        return;
    // After [0, 100), adding [100, 150) gives [0, 150). The max keeps the longer end when the new
    // span lies inside the last one.
    if (!spans.isEmpty() && span.begin <= spans.last().end)
        spans.last().end = std::max(spans.last().end, span.end);
    else
        spans << span;
}

WhisperVoiceDetector::WhisperVoiceDetector(WhisperCppRuntime& runtime, const QString& model_path)
    : runtime_(runtime)
{
    const WhisperApi& api = runtime_.api();
    // These functions are bound all together or not at all, so one check covers every later call
    // to them.
    if (!api.has_voice_detection())
        throw WhisperRuntimeError(QStringLiteral("this speech library has no voice detection."));
    WhisperVadContextParams params = api.whisper_vad_default_context_params();
    // The network is small: one thread is as quick, and never waits on a busy core.
    params.n_threads = 1;
    params.use_gpu = false;
    context_ = api.whisper_vad_init_from_file_with_params(QFile::encodeName(model_path).constData(), params);
    if (!context_)
        throw WhisperRuntimeError(QStringLiteral("the speech library could not load the detector model."));
}

WhisperVoiceDetector::~WhisperVoiceDetector()
{
    if (context_)
        runtime_.api().whisper_vad_free(context_);
}

QList<SampleSpan> WhisperVoiceDetector::speech(const PcmView& pcm)
{
    // The library takes the sample count as an int, so a longer buffer would not survive the cast
    // below.
    if (pcm.count > static_cast<std::size_t>(INT_MAX))
        throw WhisperRuntimeError(QStringLiteral("PCM buffer is too long"));
    if (pcm.count == 0)
        return {};
    std::vector<float> storage;
    const std::span<const float> samples = pcm.contiguous_float32(storage);
    const WhisperApi& api = runtime_.api();
    void* found = api.whisper_vad_segments_from_samples(context_, api.whisper_vad_default_params(), samples.data(),
                                                       static_cast<int>(samples.size()));
    if (!found)
        throw WhisperRuntimeError(QStringLiteral("voice detection failed."));
    const auto free_found = qScopeGuard([&] { api.whisper_vad_free_segments(found); });
    const qint64 total = static_cast<qint64>(samples.size());
    QList<SampleSpan> spans;
    const int n = api.whisper_vad_segments_n_segments(found);
    for (int i = 0; i < n; ++i) {
        const auto at = [total](float centiseconds) {
            // A time of 12.5 centiseconds becomes sample 2000; the clamp keeps rounded or padded
            // times inside the buffer.
            return std::clamp<qint64>(std::llround(centiseconds * SAMPLES_PER_CENTISECOND), 0, total);
        };
        const SampleSpan span{at(api.whisper_vad_segments_get_segment_t0(found, i)),
                              at(api.whisper_vad_segments_get_segment_t1(found, i))};
        // Padding may make neighbours overlap: keep the spans ordered and apart.
        append_span(spans, span);
    }
    return spans;
}

}  // namespace ambrel
