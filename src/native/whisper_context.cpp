#include "native/whisper_context.h"

#include "native/whisper_cpp_runtime.h"
#include "native/library_samples.h"
#include "native/utf8_decoding.h"
#include "native/whisper_runtime_error.h"
#include "utils/log_categories.h"

#include <QByteArray>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

namespace ambrel {

namespace {

// GGML_MAX_N_THREADS: the most workers one ggml computation takes.
constexpr int kMaxThreads = 512;

QString exception_text(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

void log_callback_failure(const char* what, std::exception_ptr error)
{
    qCCritical(lcWhisperRuntime).noquote()
        << QLatin1String(what) + QLatin1Char('\n') + exception_text(error);
}

}  // namespace

WhisperContext::WhisperContext(WhisperCppRuntime& runtime, void* ctx) : runtime_(runtime), ctx_(ctx)
{
}

WhisperContext::~WhisperContext()
{
    try {
        close();
    } catch (...) {
    }
}

void* WhisperContext::ptr() const
{
    if (!ctx_)
        throw WhisperRuntimeError(QStringLiteral("Whisper context is no longer valid"));
    return ctx_;
}

void WhisperContext::close()
{
    void* ctx = ctx_;
    ctx_ = nullptr;
    if (ctx)
        runtime_.api().whisper_free(ctx);
}

void WhisperContext::_safe_invoke(void*, void*, int progress, void* user_data) noexcept
{
    try {
        (*static_cast<const std::function<void(int)>*>(user_data))(progress);
    } catch (...) {
        log_callback_failure("Progress callback failed", std::current_exception());
    }
}

bool WhisperContext::_safe_abort(void* user_data) noexcept
{
    try {
        return (*static_cast<const std::function<bool()>*>(user_data))();
    } catch (...) {
        log_callback_failure("Abort callback failed", std::current_exception());
        return false;  // the run goes on
    }
}

void WhisperContext::transcribe(const PcmView& pcm, int threads, bool translate,
                                const std::optional<QString>& language,
                                const std::optional<QString>& prompt,
                                std::function<void(int)> on_progress,
                                std::function<bool()> abort_check)
{
    std::vector<float> storage;
    const float* samples = library_samples(pcm, storage);

    // These must outlive the library call: it reads the texts and calls back.
    const std::optional<QByteArray> prompt_utf8 =
        prompt ? std::optional<QByteArray>(prompt->toUtf8()) : std::nullopt;
    const std::optional<QByteArray> language_utf8 =
        language && !language->isEmpty() ? std::optional<QByteArray>(language->toUtf8())
                                         : std::nullopt;

    WhisperFullParams params = runtime_.full_default_params();
    // The thread count comes from a user-editable file or the command line; ggml
    // aborts the process when asked for more workers than it can hold.
    params.n_threads = std::clamp(threads, 1, kMaxThreads);
    params.translate = translate;
    params.no_context = true;  // never prompt a run with the text of an earlier one
    params.single_segment = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.initial_prompt = prompt_utf8 ? prompt_utf8->constData() : nullptr;
    params.carry_initial_prompt = prompt_utf8 && !prompt_utf8->isEmpty();
    params.language = language_utf8 ? language_utf8->constData() : nullptr;  // null: detect
    params.detect_language = false;
    params.prompt_tokens = nullptr;
    params.prompt_n_tokens = 0;
    // A C callback cannot capture, so each trampoline gets the caller's
    // std::function through its user-data member.
    params.progress_callback = on_progress ? &WhisperContext::_safe_invoke : nullptr;
    params.progress_callback_user_data = on_progress ? &on_progress : nullptr;
    params.abort_callback = abort_check ? &WhisperContext::_safe_abort : nullptr;
    params.abort_callback_user_data = abort_check ? &abort_check : nullptr;
    // Word times come from the tokens' times, which the library computes only when
    // asked; without the functions that read tokens they would go unread.
    params.token_timestamps = runtime_.api().has_tokens();
    params.new_segment_callback = nullptr;
    params.new_segment_callback_user_data = nullptr;
    params.encoder_begin_callback = nullptr;
    params.encoder_begin_callback_user_data = nullptr;
    params.logits_filter_callback = nullptr;
    params.logits_filter_callback_user_data = nullptr;
    // Voice detection happens before this call, in WhisperVoiceDetector: the
    // library's own runs on a fixed four threads, hundreds of times slower on a
    // machine with fewer cores.

    void* ctx = ptr();
    const WhisperApi& api = runtime_.api();
    api.whisper_reset_timings(ctx);  // timings then cover this run only
    const int status = api.whisper_full(ctx, params, samples, static_cast<int>(pcm.count));
    if (status != 0)
        throw WhisperRuntimeError(QStringLiteral("whisper_full exited with code %1").arg(status));
}

QList<WhisperSegment> WhisperContext::collect_segments()
{
    void* ctx = ptr();
    const WhisperApi& api = runtime_.api();
    const int n = api.whisper_full_n_segments(ctx);
    QList<WhisperSegment> segments;
    segments.reserve(n > 0 ? n : 0);
    QByteArray carry;  // a character's first bytes, left by the segment before
    for (int i = 0; i < n; ++i) {
        WhisperSegment segment;
        segment.index = i;
        segment.start_ticks = api.whisper_full_get_segment_t0(ctx, i);
        segment.end_ticks = api.whisper_full_get_segment_t1(ctx, i);
        const char* text = api.whisper_full_get_segment_text(ctx, i);
        segment.text = decode_utf8_carrying(text ? QByteArrayView(text) : QByteArrayView(), carry);
        if (api.has_tokens())
            segment.tokens = _collect_tokens(i);
        segments << segment;
    }
    return segments;
}

QList<WhisperToken> WhisperContext::_collect_tokens(int segment)
{
    void* ctx = ptr();
    const WhisperApi& api = runtime_.api();
    const std::int32_t eot = api.whisper_token_eot(ctx);
    const int n = api.whisper_full_n_tokens(ctx, segment);
    QList<WhisperToken> tokens;
    tokens.reserve(n > 0 ? n : 0);
    for (int i = 0; i < n; ++i) {
        const WhisperTokenData data = api.whisper_full_get_token_data(ctx, segment, i);
        WhisperToken token;
        token.utf8 = QByteArray(api.whisper_full_get_token_text(ctx, segment, i));
        token.start_ticks = data.t0;
        token.end_ticks = data.t1;
        token.probability = data.p;
        token.special = data.id >= eot;
        tokens << token;
    }
    return tokens;
}

std::optional<QString> WhisperContext::language()
{
    const WhisperApi& api = runtime_.api();
    if (!api.whisper_full_lang_id || !api.whisper_lang_str)
        return std::nullopt;
    const int id = api.whisper_full_lang_id(ptr());
    const char* code = id >= 0 ? api.whisper_lang_str(id) : nullptr;
    if (!code || !*code)
        return std::nullopt;
    return QString::fromUtf8(code);
}

}  // namespace ambrel
