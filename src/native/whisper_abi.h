/*
 * Describes a C library that is opened at run time: the shapes of its records, and a table of
 * function pointers to be filled by name. WhisperCppRuntime fills a WhisperApi from symbol
 * lookups, and an optional slot left null means that the loaded library lacks the function.
 * Callers take a parameter record from one of the default functions, change a few members and hand
 * it back by value, so whatever they leave alone keeps the library's own choice. Results stay
 * inside the opaque context and are read back by segment and token index after a run. A shifted
 * member fails a static_assert on 64-bit targets instead of garbling a call.
 */
#pragma once

// Mirror of the speech library's C records, callback types and the functions the
// binding calls. Both parameter records cross the boundary by value, so every
// member must sit where the library (1.8.1 and newer) puts it; the checks below
// pin the layout on 64-bit targets.

#include <cstddef>
#include <cstdint>

namespace ambrel {

// whisper_sampling_strategy
inline constexpr int WHISPER_SAMPLING_GREEDY = 0;
inline constexpr int WHISPER_SAMPLING_BEAM_SEARCH = 1;

struct WhisperAhead {
    int n_text_layer;
    int n_head;
};

// A count and a borrowed array. The pointer makes the record 8-aligned, which decides where it
// lands inside WhisperContextParams.
struct WhisperAheads {
    std::size_t n_heads;
    const WhisperAhead* heads;
};

// The runtime starts from whisper_context_default_params and overwrites only use_gpu and
// gpu_device, so the dtw members reach the library with its own defaults.
struct WhisperContextParams {
    bool use_gpu;
    bool flash_attn;
    // The two flags before it fill bytes 0 and 1, and two bytes of padding bring this int to 4. A
    // third flag put there would shift nothing, so the offset checks alone would not notice it.
    int gpu_device;
    bool dtw_token_timestamps;
    int dtw_aheads_preset;  // whisper_alignment_heads_preset
    int dtw_n_top;
    WhisperAheads dtw_aheads;
    std::size_t dtw_mem_size;
};

// Six 4-byte members without padding, 24 bytes. The record is also embedded by value at the end of
// WhisperFullParams, so a change here alters the size of that one too.
struct WhisperVadParams {
    float threshold;
    int min_speech_duration_ms;
    int min_silence_duration_ms;
    float max_speech_duration_s;
    int speech_pad_ms;
    float samples_overlap;
};

struct WhisperVadContextParams {
    int n_threads;
    bool use_gpu;
    int gpu_device;
};

// Returned by value for one token of one segment. The binding reads id, p, t0 and t1; the other
// members are there to keep the size and the offsets right.
struct WhisperTokenData {
    int id;
    int tid;
    float p;
    float plog;
    float pt;
    float ptsum;
    // The six 4-byte members above end at 24, so the 64-bit times follow without a gap. The times
    // are worth reading only when the run had token_timestamps set.
    std::int64_t t0;
    std::int64_t t1;
    std::int64_t t_dtw;
    float vlen;
};

struct WhisperGrammarElement {
    int type;  // whisper_gretype
    std::uint32_t value;
};

// Context and state are opaque to the binding.
using WhisperNewSegmentCallback = void (*)(void* ctx, void* state, int n_new, void* user_data);
using WhisperProgressCallback = void (*)(void* ctx, void* state, int progress, void* user_data);
using WhisperEncoderBeginCallback = bool (*)(void* ctx, void* state, void* user_data);
using GGMLAbortCallback = bool (*)(void* data);
using WhisperLogitsFilterCallback = void (*)(void* ctx, void* state, const WhisperTokenData* tokens,
                                             int n_tokens, float* logits, void* user_data);

// Taken from whisper_full_default_params, adjusted in WhisperContext::transcribe and passed by
// value. The copy is shallow: the texts and the user data are borrowed pointers and must stay
// alive until whisper_full returns. The order of the members is the layout, so they cannot be
// regrouped for readability.
struct WhisperFullParams {
    int strategy;  // whisper_sampling_strategy
    int n_threads;
    int n_max_text_ctx;
    int offset_ms;
    int duration_ms;

    // Eight one-byte flags fill 20 to 27, and token_timestamps follows at 28 without padding.
    bool translate;
    bool no_context;
    bool no_timestamps;
    bool single_segment;
    bool print_special;
    bool print_progress;
    bool print_realtime;
    bool print_timestamps;

    bool token_timestamps;
    // Three bytes of padding precede it: the flag sits at 28, the float at 32.
    float thold_pt;
    float thold_ptsum;
    int max_len;
    bool split_on_word;
    int max_tokens;

    bool debug_mode;
    int audio_ctx;

    bool tdrz_enable;

    // The first pointer of the record; tdrz_enable at 60 is padded out to 64 for it.
    const char* suppress_regex;

    const char* initial_prompt;
    bool carry_initial_prompt;
    // Goes together with prompt_n_tokens. The binding passes null and 0, which leaves
    // initial_prompt as the way to prompt a run.
    const std::int32_t* prompt_tokens;  // whisper_token
    int prompt_n_tokens;

    // A language code as C text, or null to have the library detect the language; transcribe turns
    // an empty language into null.
    const char* language;
    bool detect_language;

    bool suppress_blank;
    bool suppress_nst;

    float temperature;
    float max_initial_ts;
    float length_penalty;

    float temperature_inc;
    float entropy_thold;
    float logprob_thold;
    float no_speech_thold;

    // The library nests these in one-member records; flat gives the same layout.
    int greedy_best_of;
    // Meant for the beam search strategy; the runtime asks for the defaults of the greedy one.
    int beam_search_beam_size;
    float beam_search_patience;

    WhisperNewSegmentCallback new_segment_callback;
    void* new_segment_callback_user_data;

    // This and the other callbacks are pairs of a function and the pointer it is given back. Null
    // in the function member means that nothing is called.
    WhisperProgressCallback progress_callback;
    void* progress_callback_user_data;

    WhisperEncoderBeginCallback encoder_begin_callback;
    void* encoder_begin_callback_user_data;

    // Polled during a run; true stops it. The trampoline in WhisperContext answers false when the
    // caller's check throws, so a failing check does not end the run.
    GGMLAbortCallback abort_callback;
    void* abort_callback_user_data;

    WhisperLogitsFilterCallback logits_filter_callback;
    void* logits_filter_callback_user_data;

    const WhisperGrammarElement** grammar_rules;
    std::size_t n_grammar_rules;
    std::size_t i_start_rule;
    float grammar_penalty;

    // transcribe writes neither this flag nor the two members after it, so they go back as the
    // defaults call delivered them.
    bool vad;
    const char* vad_model_path;
    WhisperVadParams vad_params;
};

// The library's functions the binding calls; member names are the C names.
// ggml_log_callback: the level (ggml_log_level: 1 debug, 2 info, 3 warn, 4 error,
// 5 continuation of the previous line), a piece of text, the user data.
using GgmlLogCallback = void (*)(int level, const char* text, void* user_data);

// Slots start out null, so an untouched table reads as nothing bound. The runtime fills a local
// copy and stores it only after the required functions were found.
struct WhisperApi {
    WhisperContextParams (*whisper_context_default_params)() = nullptr;
    WhisperFullParams (*whisper_full_default_params)(int strategy) = nullptr;
    // Gives the new context, or null on failure. A context that is not null must go back through
    // whisper_free once; WhisperContext does that.
    void* (*whisper_init_from_file_with_params)(const char* path_model,
                                                 WhisperContextParams params) = nullptr;
    void (*whisper_free)(void* ctx) = nullptr;
    // Zero means success. The results are kept in the context, so they must be collected before
    // the next run on it.
    int (*whisper_full)(void* ctx, WhisperFullParams params, const float* samples,
                        int n_samples) = nullptr;
    void (*whisper_reset_timings)(void* ctx) = nullptr;
    int (*whisper_full_n_segments)(void* ctx) = nullptr;
    std::int64_t (*whisper_full_get_segment_t0)(void* ctx, int i_segment) = nullptr;
    std::int64_t (*whisper_full_get_segment_t1)(void* ctx, int i_segment) = nullptr;
    // The text can end in the middle of a UTF-8 character, so it must not be decoded by itself;
    // collect_segments passes the leftover bytes on to the next segment.
    const char* (*whisper_full_get_segment_text)(void* ctx, int i_segment) = nullptr;
    // Optional, all or none: a segment's tokens, for word times. Tokens numbered
    // from whisper_token_eot on are special (the end, timestamps, markers).
    int (*whisper_full_n_tokens)(void* ctx, int i_segment) = nullptr;
    WhisperTokenData (*whisper_full_get_token_data)(void* ctx, int i_segment, int i_token) = nullptr;
    const char* (*whisper_full_get_token_text)(void* ctx, int i_segment, int i_token) = nullptr;
    // Used as a threshold: if it returned 100, token 99 would be text and tokens 100 and 101
    // special.
    std::int32_t (*whisper_token_eot)(void* ctx) = nullptr;
    // The last run's language (the one detected, or the one given); optional.
    int (*whisper_full_lang_id)(void* ctx) = nullptr;
    const char* (*whisper_lang_str)(int id) = nullptr;
    // Not one of the transcription calls: used to refuse library generations
    // whose records have another layout.
    const char* (*whisper_version)() = nullptr;
    // Optional: where the libraries' own messages go (standard error otherwise).
    void (*whisper_log_set)(GgmlLogCallback callback, void* user_data) = nullptr;
    // Exported by a ggml library, not by the whisper one, so it is looked up among the
    // dependencies.
    void (*ggml_log_set)(GgmlLogCallback callback, void* user_data) = nullptr;
    // Optional, all or none: the voice detector (whisper_vad_context* and
    // whisper_vad_segments* are void* here).
    WhisperVadContextParams (*whisper_vad_default_context_params)() = nullptr;
    WhisperVadParams (*whisper_vad_default_params)() = nullptr;
    void* (*whisper_vad_init_from_file_with_params)(const char* path_model, WhisperVadContextParams params) = nullptr;
    // The result is a separate object: it is released with whisper_vad_free_segments, the detector
    // itself with whisper_vad_free.
    void* (*whisper_vad_segments_from_samples)(void* vctx, WhisperVadParams params, const float* samples,
                                               int n_samples) = nullptr;
    int (*whisper_vad_segments_n_segments)(void* segments) = nullptr;
    float (*whisper_vad_segments_get_segment_t0)(void* segments, int i_segment) = nullptr;
    float (*whisper_vad_segments_get_segment_t1)(void* segments, int i_segment) = nullptr;
    void (*whisper_vad_free_segments)(void* segments) = nullptr;
    void (*whisper_vad_free)(void* vctx) = nullptr;

    // Testing one slot is enough because _bind_voice_detection copies the whole group or nothing.
    // Code that filled these slots one at a time would make this answer wrong.
    bool has_voice_detection() const { return whisper_vad_free != nullptr; }
    // Rests on the same rule, kept by _bind_tokens for its four functions. It also decides whether
    // transcribe asks for token times.
    bool has_tokens() const { return whisper_token_eot != nullptr; }
};

#if SIZE_MAX == UINT64_MAX && UINTPTR_MAX == UINT64_MAX
// The numbers below assume 8-byte pointers and an 8-byte size_t; on other targets they would
// differ, so the block is left out there.
static_assert(sizeof(WhisperAhead) == 8);
static_assert(sizeof(WhisperAheads) == 16);
static_assert(offsetof(WhisperAheads, heads) == 8);

// The last member starts at 40 and takes 8 bytes, which gives 48 with no padding at the end.
static_assert(sizeof(WhisperContextParams) == 48 && alignof(WhisperContextParams) == 8);
static_assert(sizeof(WhisperVadContextParams) == 12);
static_assert(offsetof(WhisperVadContextParams, use_gpu) == 4);
static_assert(offsetof(WhisperVadContextParams, gpu_device) == 8);
static_assert(sizeof(WhisperVadParams) == 24);
static_assert(offsetof(WhisperVadParams, samples_overlap) == 20);
static_assert(offsetof(WhisperContextParams, use_gpu) == 0);
static_assert(offsetof(WhisperContextParams, flash_attn) == 1);
static_assert(offsetof(WhisperContextParams, gpu_device) == 4);
static_assert(offsetof(WhisperContextParams, dtw_token_timestamps) == 8);
static_assert(offsetof(WhisperContextParams, dtw_aheads_preset) == 12);
static_assert(offsetof(WhisperContextParams, dtw_n_top) == 16);
// dtw_n_top ends at 20; the 8-aligned record after it starts at 24.
static_assert(offsetof(WhisperContextParams, dtw_aheads) == 24);
static_assert(offsetof(WhisperContextParams, dtw_mem_size) == 40);

static_assert(sizeof(WhisperVadParams) == 24);
static_assert(offsetof(WhisperVadParams, threshold) == 0);
static_assert(offsetof(WhisperVadParams, min_speech_duration_ms) == 4);
static_assert(offsetof(WhisperVadParams, min_silence_duration_ms) == 8);
static_assert(offsetof(WhisperVadParams, max_speech_duration_s) == 12);
static_assert(offsetof(WhisperVadParams, speech_pad_ms) == 16);
static_assert(offsetof(WhisperVadParams, samples_overlap) == 20);

// vlen ends at 52, and four bytes of padding round the size up to a multiple of 8. In an array or
// a by-value return that padding counts.
static_assert(sizeof(WhisperTokenData) == 56);
static_assert(offsetof(WhisperTokenData, id) == 0);
static_assert(offsetof(WhisperTokenData, tid) == 4);
static_assert(offsetof(WhisperTokenData, p) == 8);
static_assert(offsetof(WhisperTokenData, plog) == 12);
static_assert(offsetof(WhisperTokenData, pt) == 16);
static_assert(offsetof(WhisperTokenData, ptsum) == 20);
static_assert(offsetof(WhisperTokenData, t0) == 24);
static_assert(offsetof(WhisperTokenData, t1) == 32);
static_assert(offsetof(WhisperTokenData, t_dtw) == 40);
static_assert(offsetof(WhisperTokenData, vlen) == 48);

static_assert(sizeof(WhisperGrammarElement) == 8);
static_assert(offsetof(WhisperGrammarElement, value) == 4);

// vad_params starts at 280 and adds 24, so the record ends at exactly 304. A member appended to
// either record shows up here even when no offset moves.
static_assert(sizeof(WhisperFullParams) == 304 && alignof(WhisperFullParams) == 8);
static_assert(offsetof(WhisperFullParams, strategy) == 0);
static_assert(offsetof(WhisperFullParams, n_threads) == 4);
static_assert(offsetof(WhisperFullParams, n_max_text_ctx) == 8);
static_assert(offsetof(WhisperFullParams, offset_ms) == 12);
static_assert(offsetof(WhisperFullParams, duration_ms) == 16);
static_assert(offsetof(WhisperFullParams, translate) == 20);
static_assert(offsetof(WhisperFullParams, no_context) == 21);
static_assert(offsetof(WhisperFullParams, no_timestamps) == 22);
static_assert(offsetof(WhisperFullParams, single_segment) == 23);
static_assert(offsetof(WhisperFullParams, print_special) == 24);
static_assert(offsetof(WhisperFullParams, print_progress) == 25);
static_assert(offsetof(WhisperFullParams, print_realtime) == 26);
static_assert(offsetof(WhisperFullParams, print_timestamps) == 27);
static_assert(offsetof(WhisperFullParams, token_timestamps) == 28);
static_assert(offsetof(WhisperFullParams, thold_pt) == 32);
static_assert(offsetof(WhisperFullParams, thold_ptsum) == 36);
static_assert(offsetof(WhisperFullParams, max_len) == 40);
static_assert(offsetof(WhisperFullParams, split_on_word) == 44);
static_assert(offsetof(WhisperFullParams, max_tokens) == 48);
static_assert(offsetof(WhisperFullParams, debug_mode) == 52);
static_assert(offsetof(WhisperFullParams, audio_ctx) == 56);
static_assert(offsetof(WhisperFullParams, tdrz_enable) == 60);
static_assert(offsetof(WhisperFullParams, suppress_regex) == 64);
static_assert(offsetof(WhisperFullParams, initial_prompt) == 72);
static_assert(offsetof(WhisperFullParams, carry_initial_prompt) == 80);
static_assert(offsetof(WhisperFullParams, prompt_tokens) == 88);
static_assert(offsetof(WhisperFullParams, prompt_n_tokens) == 96);
static_assert(offsetof(WhisperFullParams, language) == 104);
// Three flags in a row at 112, 113 and 114; one byte of padding then brings temperature to 116.
static_assert(offsetof(WhisperFullParams, detect_language) == 112);
static_assert(offsetof(WhisperFullParams, suppress_blank) == 113);
static_assert(offsetof(WhisperFullParams, suppress_nst) == 114);
static_assert(offsetof(WhisperFullParams, temperature) == 116);
static_assert(offsetof(WhisperFullParams, max_initial_ts) == 120);
static_assert(offsetof(WhisperFullParams, length_penalty) == 124);
static_assert(offsetof(WhisperFullParams, temperature_inc) == 128);
static_assert(offsetof(WhisperFullParams, entropy_thold) == 132);
static_assert(offsetof(WhisperFullParams, logprob_thold) == 136);
static_assert(offsetof(WhisperFullParams, no_speech_thold) == 140);
static_assert(offsetof(WhisperFullParams, greedy_best_of) == 144);
static_assert(offsetof(WhisperFullParams, beam_search_beam_size) == 148);
static_assert(offsetof(WhisperFullParams, beam_search_patience) == 152);
// beam_search_patience ends at 156 and is padded to 160. Five pairs of 16 bytes follow, which puts
// grammar_rules at 160 + 80 = 240.
static_assert(offsetof(WhisperFullParams, new_segment_callback) == 160);
static_assert(offsetof(WhisperFullParams, new_segment_callback_user_data) == 168);
static_assert(offsetof(WhisperFullParams, progress_callback) == 176);
static_assert(offsetof(WhisperFullParams, progress_callback_user_data) == 184);
static_assert(offsetof(WhisperFullParams, encoder_begin_callback) == 192);
static_assert(offsetof(WhisperFullParams, encoder_begin_callback_user_data) == 200);
static_assert(offsetof(WhisperFullParams, abort_callback) == 208);
static_assert(offsetof(WhisperFullParams, abort_callback_user_data) == 216);
static_assert(offsetof(WhisperFullParams, logits_filter_callback) == 224);
static_assert(offsetof(WhisperFullParams, logits_filter_callback_user_data) == 232);
static_assert(offsetof(WhisperFullParams, grammar_rules) == 240);
static_assert(offsetof(WhisperFullParams, n_grammar_rules) == 248);
static_assert(offsetof(WhisperFullParams, i_start_rule) == 256);
static_assert(offsetof(WhisperFullParams, grammar_penalty) == 264);
static_assert(offsetof(WhisperFullParams, vad) == 268);
static_assert(offsetof(WhisperFullParams, vad_model_path) == 272);
static_assert(offsetof(WhisperFullParams, vad_params) == 280);
#endif

}  // namespace ambrel
