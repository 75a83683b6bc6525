/*
 * Runs a Parakeet model over samples and shapes what it hears into HeardSpeech: the context yields
 * timed subwords, parakeet_segments makes words and then segments of them, and a notice names an
 * option the model did not follow.
 */
#include "services/parakeet_recogniser.h"

#include "catalogue/parakeet_languages.h"
#include "catalogue/whisper_languages.h"
#include "native/parakeet_context.h"
#include "services/parakeet_segments.h"
#include "services/piece_splitter.h"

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
    // 16 samples make a millisecond. Multiplying before dividing loses less than 1 ms: 24008
    // samples give 1500. Word times are clamped to this length.
    const qint64 audio_ms = qint64(samples.size()) * 1000 / 16000;
    heard.segments = parakeet_segments::segments(parakeet_segments::words(tokens, audio_ms));
    heard.notice = _notice(options);
    return heard;
}

qint64 ParakeetRecogniser::longest_run() const
{
    return PieceSplitter::MAX_PIECE;
}

std::optional<QString> ParakeetRecogniser::_notice(const WhisperLoadOptions& options)
{
    if (options.translate)
        return QStringLiteral("Parakeet models do not translate; the text is in the language spoken.");
    // Translation is tested first, so when neither option can be followed only that notice is
    // given.
    if (options.language && !parakeet_knows_language(*options.language)) {
        const std::optional<WhisperLanguage> language = find_whisper_language(*options.language);
        // A code without an entry in the Whisper list is shown as it stands in the options.
        return QStringLiteral("Parakeet models do not know %1; they detect the language spoken.")
            .arg(language ? QLatin1String(language->name) : *options.language);
    }
    return std::nullopt;
}

}  // namespace ambrel
