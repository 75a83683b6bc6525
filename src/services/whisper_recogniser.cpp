/*
 * Runs a loaded Whisper model over samples and turns its segments into HeardSpeech, with times in
 * milliseconds. The run leaves its segments and language in the context, so both are read after
 * it.
 */
#include "services/whisper_recogniser.h"

#include "native/whisper_context.h"
#include "services/whisper_words.h"

namespace ambrel {

WhisperRecogniser::WhisperRecogniser(std::unique_ptr<WhisperContext> context) : context_(std::move(context)) {}

// Defaulted here because unique_ptr needs the full WhisperContext to delete it, and the header
// only declares the class.
WhisperRecogniser::~WhisperRecogniser() = default;

HeardSpeech WhisperRecogniser::transcribe(std::span<const float> samples, const WhisperLoadOptions& options,
                                          const std::function<void(int)>& on_progress,
                                          const std::function<bool()>& abort_check)
{
    context_->transcribe(PcmView::of(samples), options.threads, options.translate, options.language, options.prompt,
                         on_progress, abort_check);
    HeardSpeech heard;
    QByteArray carry;  // a character's first bytes, left by the segment before
    // The library counts time in 10 ms steps.
    for (const WhisperSegment& segment : context_->collect_segments()) {
        ResultSegment item;
        item.id = segment.index;
        item.text = segment.text.trimmed();
        // 150 ticks become 1500 ms.
        item.start = segment.start_ticks * 10;
        item.end = segment.end_ticks * 10;
        // `carry` outlives each pass, so segments must be handled in order.
        item.words = whisper_words::words(segment, carry);
        heard.segments << item;
    }
    heard.language = context_->language();
    return heard;
}

}  // namespace ambrel
