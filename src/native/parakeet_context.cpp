/*
 * Runs one transcription through the library's function table and turns the result into
 * ParakeetToken values. transcribe prepares samples and parameters, blocks in parakeet_full while
 * the two trampolines forward progress and abort questions to the caller's functions, then lets
 * _collect read the tokens that the run left in the context.
 */
#include "native/parakeet_context.h"

#include "native/library_samples.h"
#include "native/whisper_runtime_error.h"
#include "utils/log_categories.h"

#include <algorithm>
#include <array>
#include <climits>
#include <exception>
#include <vector>

namespace ambrel {

namespace {

// GGML_MAX_N_THREADS: the most workers one ggml computation takes.
constexpr int kMaxParakeetThreads = 512;

// Must be called from inside a catch block: it rethrows the exception being handled to find out
// its type.
void log_trampoline_failure(const char* what) noexcept
{
    try {
        std::rethrow_exception(std::current_exception());
    } catch (const std::exception& e) {
        qCCritical(lcWhisperRuntime, "%s: %s", what, e.what());
    } catch (...) {
        qCCritical(lcWhisperRuntime, "%s", what);
    }
}

}  // namespace

// Keeps a reference to the table, which must outlive this object, and takes over ctx, which the
// destructor frees.
ParakeetContext::ParakeetContext(const ParakeetApi& api, void* ctx) : api_(api), ctx_(ctx) {}

ParakeetContext::~ParakeetContext()
{
    api_.parakeet_free(ctx_);
}

void ParakeetContext::_safe_progress(void*, void*, int progress, void* user_data) noexcept
{
    try {
        (*static_cast<const std::function<void(int)>*>(user_data))(progress);
    } catch (...) {
        log_trampoline_failure("Progress callback failed");
    }
}

// True asks the library to stop.
bool ParakeetContext::_safe_abort(void* user_data) noexcept
{
    try {
        return (*static_cast<const std::function<bool()>*>(user_data))();
    } catch (...) {
        log_trampoline_failure("Abort callback failed");
        return false;  // the run goes on
    }
}

QList<ParakeetToken> ParakeetContext::transcribe(const PcmView& pcm, int threads, std::function<void(int)> on_progress,
                                                 std::function<bool()> abort_check)
{
    // Declared at this level so that samples converted into it stay alive until parakeet_full
    // returns.
    std::vector<float> storage;
    const float* samples = library_samples(pcm, storage);

    // Fields not set below, such as offset_ms and audio_ctx, keep the library's defaults.
    ParakeetFullParams params = api_.parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
    // 0 or a negative count becomes 1, and 1000 becomes 512.
    params.n_threads = std::clamp(threads, 1, kMaxParakeetThreads);
    params.no_context = true;
    params.new_segment_callback = nullptr;
    params.new_segment_callback_user_data = nullptr;
    params.new_token_callback = nullptr;
    params.new_token_callback_user_data = nullptr;
    params.encoder_begin_callback = nullptr;
    params.encoder_begin_callback_user_data = nullptr;
    // An empty std::function would throw when called, so it is not installed. The address taken is
    // that of the by-value parameter, which lives through the whole run.
    params.progress_callback = on_progress ? &ParakeetContext::_safe_progress : nullptr;
    params.progress_callback_user_data = on_progress ? &on_progress : nullptr;
    params.abort_callback = abort_check ? &ParakeetContext::_safe_abort : nullptr;
    params.abort_callback_user_data = abort_check ? &abort_check : nullptr;

    const int status = api_.parakeet_full(ctx_, params, samples, static_cast<int>(pcm.count));
    // Throwing here keeps _collect from reading the results of a failed or aborted run.
    if (status != 0)
        throw WhisperRuntimeError(QStringLiteral("parakeet_full exited with code %1").arg(status));
    return _collect();
}

QList<ParakeetToken> ParakeetContext::_collect() const
{
    QList<ParakeetToken> tokens;
    const int segments = api_.parakeet_full_n_segments(ctx_);
    std::array<char, 256> text{};
    for (int segment = 0; segment < segments; ++segment) {
        const int count = api_.parakeet_full_n_tokens(ctx_, segment);
        for (int i = 0; i < count; ++i) {
            const ParakeetTokenData data = api_.parakeet_full_get_token_data(ctx_, segment, i);
            const char* piece = api_.parakeet_token_to_str(ctx_, data.id);
            ParakeetToken token;
            token.id = data.id;
            // Without a piece the token is still added, with empty text and its times.
            if (piece) {
                // Word starts keep their blank; the first token of the audio does too,
                // so that tokens join the same way wherever a cut falls.
                const int length = api_.parakeet_token_to_text(piece, false, text.data(), int(text.size()));
                // A length of -1 gives empty text, and 300 is cut to 255.
                token.utf8 = QByteArray(text.data(), std::clamp(length, 0, int(text.size()) - 1));
            }
            token.start_ticks = data.t0;
            token.end_ticks = data.t1;
            token.probability = data.p;
            token.word_start = data.is_word_start;
            tokens << token;
        }
    }
    return tokens;
}

}  // namespace ambrel
