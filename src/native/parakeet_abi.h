/*
 * Gives the binary contract through which ParakeetContext drives the Parakeet library: a table of
 * function pointers, the records passed through them and the callback signatures. A caller takes
 * default ParakeetFullParams from the table, changes some fields, hands the record back by value
 * to parakeet_full and then reads the tokens out as ParakeetTokenData. The log and abort callback
 * types come from whisper_abi.h, so a change to them there reaches this binding too.
 */
#pragma once

// Mirror of the Parakeet library's C records, callback types and the functions the
// binding calls. Its parameter records and token data cross the boundary by value,
// so every member must sit where the library (1.9.3 and newer) puts it; the checks
// below pin the layout on 64-bit targets.

#include "native/whisper_abi.h"

#include <cstddef>
#include <cstdint>

namespace ambrel {

// parakeet_sampling_strategy: greedy is the only one.
inline constexpr int PARAKEET_SAMPLING_GREEDY = 0;

// Three padding bytes follow use_gpu because the int needs a 4-byte boundary: 1 + 3 + 4 gives the
// 8 bytes checked below.
struct ParakeetContextParams {
    bool use_gpu;
    int gpu_device;
};

// Six 4-byte members fill bytes 0 to 23, so t0 lands on its 8-byte boundary without a gap. The
// bool at 40 is followed by 7 bytes of tail padding, which brings the record to 48.
struct ParakeetTokenData {
    std::int32_t id;     // the subword's id in the model's vocabulary
    int duration_idx;    // index into the model's durations
    int duration_value;  // frames the token lasts
    int frame_index;
    float p;
    float plog;
    std::int64_t t0;  // in 10 ms steps from the audio's start
    std::int64_t t1;
    bool is_word_start;
};

using ParakeetNewSegmentCallback = void (*)(void* ctx, void* state, int n_new, void* user_data);
using ParakeetNewTokenCallback = void (*)(void* ctx, void* state, const ParakeetTokenData* token,
                                          void* user_data);
using ParakeetProgressCallback = void (*)(void* ctx, void* state, int progress, void* user_data);
using ParakeetEncoderBeginCallback = bool (*)(void* ctx, void* state, void* user_data);

struct ParakeetFullParams {
    int strategy;  // parakeet_sampling_strategy
    int n_threads;
    int offset_ms;
    int duration_ms;
    bool no_context;
    int audio_ctx;
    // A callback gets the pointer stored right after it as its last argument, so the two must be
    // set together.
    ParakeetNewSegmentCallback new_segment_callback;
    void* new_segment_callback_user_data;
    ParakeetNewTokenCallback new_token_callback;
    void* new_token_callback_user_data;
    ParakeetProgressCallback progress_callback;
    void* progress_callback_user_data;
    ParakeetEncoderBeginCallback encoder_begin_callback;
    void* encoder_begin_callback_user_data;
    GGMLAbortCallback abort_callback;
    void* abort_callback_user_data;
};

// Entries start null and must be filled from the loaded library before use. The compiler cannot
// compare these signatures with the library's, so a wrong one shows up as garbled arguments at run
// time.
struct ParakeetApi {
    const char* (*parakeet_version)() = nullptr;
    ParakeetContextParams (*parakeet_context_default_params)() = nullptr;
    ParakeetFullParams (*parakeet_full_default_params)(int strategy) = nullptr;
    void* (*parakeet_init_from_file_with_params)(const char* path, ParakeetContextParams params) = nullptr;
    void (*parakeet_free)(void* ctx) = nullptr;
    int (*parakeet_full)(void* ctx, ParakeetFullParams params, const float* samples, int n_samples) = nullptr;
    int (*parakeet_full_n_segments)(void* ctx) = nullptr;
    int (*parakeet_full_n_tokens)(void* ctx, int segment) = nullptr;
    ParakeetTokenData (*parakeet_full_get_token_data)(void* ctx, int segment, int token) = nullptr;
    const char* (*parakeet_token_to_str)(void* ctx, std::int32_t token) = nullptr;
    int (*parakeet_token_to_text)(const char* token_str, bool is_first, char* output, int max_len) = nullptr;
    void (*parakeet_log_set)(GgmlLogCallback callback, void* user_data) = nullptr;
};

#if SIZE_MAX == UINT64_MAX && UINTPTR_MAX == UINT64_MAX
static_assert(sizeof(ParakeetContextParams) == 8);
static_assert(offsetof(ParakeetContextParams, gpu_device) == 4);

// Size alone would miss two swapped members of equal width, such as p and plog, hence the offset
// checks that follow.
static_assert(sizeof(ParakeetTokenData) == 48 && alignof(ParakeetTokenData) == 8);
static_assert(offsetof(ParakeetTokenData, duration_idx) == 4);
static_assert(offsetof(ParakeetTokenData, duration_value) == 8);
static_assert(offsetof(ParakeetTokenData, frame_index) == 12);
static_assert(offsetof(ParakeetTokenData, p) == 16);
static_assert(offsetof(ParakeetTokenData, plog) == 20);
static_assert(offsetof(ParakeetTokenData, t0) == 24);
static_assert(offsetof(ParakeetTokenData, t1) == 32);
static_assert(offsetof(ParakeetTokenData, is_word_start) == 40);

static_assert(sizeof(ParakeetFullParams) == 104 && alignof(ParakeetFullParams) == 8);
static_assert(offsetof(ParakeetFullParams, n_threads) == 4);
static_assert(offsetof(ParakeetFullParams, offset_ms) == 8);
static_assert(offsetof(ParakeetFullParams, duration_ms) == 12);
static_assert(offsetof(ParakeetFullParams, no_context) == 16);
static_assert(offsetof(ParakeetFullParams, audio_ctx) == 20);
static_assert(offsetof(ParakeetFullParams, new_segment_callback) == 24);
// Callbacks 16 bytes apart (24, 40, 56, 72, 88) also prove that the 8-byte user data between them
// is in place.
static_assert(offsetof(ParakeetFullParams, new_token_callback) == 40);
static_assert(offsetof(ParakeetFullParams, progress_callback) == 56);
static_assert(offsetof(ParakeetFullParams, encoder_begin_callback) == 72);
static_assert(offsetof(ParakeetFullParams, abort_callback) == 88);
static_assert(offsetof(ParakeetFullParams, abort_callback_user_data) == 96);
#endif

}  // namespace ambrel
