#pragma once

#include "native/parakeet_abi.h"
#include "native/pcm_view.h"

#include <QByteArray>
#include <QList>
#include <functional>

namespace ambrel {

// One subword as the Parakeet recogniser heard it.
struct ParakeetToken {
    int id = 0;
    // Its text as the model spells it, a word's leading blank included: bytes, as a
    // byte-fallback token may hold part of a character.
    QByteArray utf8;
    qint64 start_ticks = 0;  // 10 ms steps from the audio's start
    qint64 end_ticks = 0;
    float probability = 0;
    bool word_start = false;

    bool operator==(const ParakeetToken&) const = default;
};

// One Parakeet model file loaded into the library. Not thread-safe: one run at a time.
class ParakeetContext {
public:
    ParakeetContext(const ParakeetApi& api, void* ctx);
    ~ParakeetContext();
    ParakeetContext(const ParakeetContext&) = delete;
    ParakeetContext& operator=(const ParakeetContext&) = delete;

    // The whole audio's tokens in order. `on_progress` gets 0…100, `abort_check`
    // is asked inside the library's computations. Throws WhisperRuntimeError
    // ("PCM buffer must be float32", "parakeet_full exited with code N"; an abort
    // ends the run with a code too).
    QList<ParakeetToken> transcribe(const PcmView& pcm, int threads, std::function<void(int)> on_progress = {},
                                    std::function<bool()> abort_check = {});

private:
    // Trampolines the library calls during parakeet_full; their user data is the
    // caller's std::function, and nothing thrown there may reach the library.
    static void _safe_progress(void* ctx, void* state, int progress, void* user_data) noexcept;
    static bool _safe_abort(void* user_data) noexcept;
    QList<ParakeetToken> _collect() const;

    const ParakeetApi& api_;
    void* ctx_;
};

}  // namespace ambrel
