#include "services/parakeet_recogniser.h"

#include "native/parakeet_context.h"
#include "services/parakeet_segments.h"

namespace ambrel {

ParakeetRecogniser::ParakeetRecogniser(std::unique_ptr<ParakeetContext> context) : context_(std::move(context)) {}

ParakeetRecogniser::~ParakeetRecogniser() = default;

HeardSpeech ParakeetRecogniser::transcribe(std::span<const float> samples, const WhisperLoadOptions& options,
                                           const std::function<void(int)>& on_progress,
                                           const std::function<bool()>& abort_check)
{
    const QList<ParakeetToken> tokens = context_->transcribe(PcmView::of(samples), options.threads, on_progress,
                                                             abort_check);
    HeardSpeech heard;
    heard.segments = parakeet_segments::segments(parakeet_segments::words(tokens));
    return heard;
}

}  // namespace ambrel
