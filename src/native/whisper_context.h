#pragma once

#include "native/pcm_view.h"
#include "native/whisper_segment.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace ambrel {

class WhisperCppRuntime;

// One model file loaded into the library. Not thread-safe: the engine keeps runs,
// segment reads and closing apart.
class WhisperContext {
public:
    WhisperContext(WhisperCppRuntime& runtime, void* ctx);
    ~WhisperContext();  // closes, ignoring errors
    WhisperContext(const WhisperContext&) = delete;
    WhisperContext& operator=(const WhisperContext&) = delete;

    void* ptr() const;  // throws "Whisper context is no longer valid"
    void close();       // idempotent

    // Throws WhisperRuntimeError ("PCM buffer must be float32",
    // "Whisper context is no longer valid", "whisper_full exited with code N").
    void transcribe(const PcmView& pcm, int threads, bool translate,
                    const std::optional<QString>& language, const std::optional<QString>& prompt,
                    std::function<void(int)> on_progress = {},
                    std::function<bool()> abort_check = {});

    // The last run's segments, each with its tokens when the library lists them.
    QList<WhisperSegment> collect_segments();
    // The last run's language code, detected or given; none when the library
    // cannot tell.
    std::optional<QString> language();

private:
    // Trampolines the library calls during whisper_full. Their user data is the
    // caller's std::function; nothing thrown there may reach the library.
    static void _safe_invoke(void* ctx, void* state, int progress, void* user_data) noexcept;
    static bool _safe_abort(void* user_data) noexcept;
    QList<WhisperToken> _collect_tokens(int segment);

    WhisperCppRuntime& runtime_;
    void* ctx_;
};

}  // namespace ambrel
