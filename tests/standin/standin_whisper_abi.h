/*
 * Declares, for C++ translation units, the records, enum and callback signatures passed by address
 * or value across the recogniser's C boundary, and fixes their byte layout at compile time. The
 * two parameter records carry the settings, the token record carries per-token results, and
 * callbacks come with a user data pointer. The context and state stay incomplete types, so code
 * here can only hold pointers to them. Field order and width are the contract, and the assertions
 * at the end stop the build when a checked size or offset moves.
 */
#pragma once

// The recogniser's C interface as the real library declares it (1.8.1 and
// newer), written independently of the application's mirror in
// src/native/whisper_abi.h so that a layout fault there shows up in the tests
// instead of being copied here. Nested records are kept nested, as upstream.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

extern "C" {

struct whisper_context;
struct whisper_state;
typedef int32_t whisper_token;

enum whisper_sampling_strategy { WHISPER_SAMPLING_GREEDY = 0, WHISPER_SAMPLING_BEAM_SEARCH = 1 };

typedef struct whisper_ahead {
    int n_text_layer;
    int n_head;
} whisper_ahead;

typedef struct whisper_aheads {
    size_t n_heads;
    const whisper_ahead* heads;
} whisper_aheads;

// The nested pair starts at byte 24: dtw_n_top ends at 20 and the size_t inside needs 8-byte
// alignment. The pair's 16 bytes then put dtw_mem_size at 40.
struct whisper_context_params {
    bool use_gpu;
    bool flash_attn;
    int gpu_device;
    bool dtw_token_timestamps;
    int dtw_aheads_preset;
    int dtw_n_top;
    struct whisper_aheads dtw_aheads;
    size_t dtw_mem_size;
};

// Six 4-byte fields fill bytes 0 to 23, so t0 needs no padding. vlen ends at 52 and the record is
// padded to 56, which is the stride of a token array.
typedef struct whisper_token_data {
    whisper_token id;
    whisper_token tid;
    float p;
    float plog;
    float pt;
    float ptsum;
    int64_t t0;
    int64_t t1;
    int64_t t_dtw;
    float vlen;
} whisper_token_data;

typedef struct whisper_vad_params {
    float threshold;
    int min_speech_duration_ms;
    int min_silence_duration_ms;
    float max_speech_duration_s;
    int speech_pad_ms;
    float samples_overlap;
} whisper_vad_params;

typedef struct whisper_grammar_element {
    int type;
    uint32_t value;
} whisper_grammar_element;

typedef void (*whisper_new_segment_callback)(struct whisper_context*, struct whisper_state*,
                                             int n_new, void* user_data);
typedef void (*whisper_progress_callback)(struct whisper_context*, struct whisper_state*,
                                          int progress, void* user_data);
typedef bool (*whisper_encoder_begin_callback)(struct whisper_context*, struct whisper_state*,
                                               void* user_data);
typedef bool (*ggml_abort_callback)(void* data);
typedef void (*whisper_logits_filter_callback)(struct whisper_context*, struct whisper_state*,
                                               const whisper_token_data* tokens, int n_tokens,
                                               float* logits, void* user_data);

// The assertions below catch shifts, not swaps: exchanging two neighbours of the same width, such
// as thold_pt and thold_ptsum, would still compile, so keep the order exactly.
struct whisper_full_params {
    enum whisper_sampling_strategy strategy;
    int n_threads;
    int n_max_text_ctx;
    int offset_ms;
    int duration_ms;
    bool translate;
    bool no_context;
    bool no_timestamps;
    bool single_segment;
    bool print_special;
    bool print_progress;
    bool print_realtime;
    bool print_timestamps;
    bool token_timestamps;
    float thold_pt;
    float thold_ptsum;
    int max_len;
    bool split_on_word;
    int max_tokens;
    bool debug_mode;
    int audio_ctx;
    bool tdrz_enable;
    const char* suppress_regex;
    const char* initial_prompt;
    // This one byte costs eight, because the pointer after it must be aligned: prompt_tokens lands
    // at 88. Without the field, everything from there on would sit 8 bytes lower.
    bool carry_initial_prompt;
    const whisper_token* prompt_tokens;
    int prompt_n_tokens;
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
    // Both strategy records are present whatever strategy says; this is no union. They take 4 and
    // 8 bytes from 144, then 4 bytes of padding bring the first callback to 160.
    struct {
        int best_of;
    } greedy;
    struct {
        int beam_size;
        float patience;
    } beam_search;
    whisper_new_segment_callback new_segment_callback;
    void* new_segment_callback_user_data;
    whisper_progress_callback progress_callback;
    void* progress_callback_user_data;
    whisper_encoder_begin_callback encoder_begin_callback;
    void* encoder_begin_callback_user_data;
    ggml_abort_callback abort_callback;
    void* abort_callback_user_data;
    whisper_logits_filter_callback logits_filter_callback;
    void* logits_filter_callback_user_data;
    const whisper_grammar_element** grammar_rules;
    size_t n_grammar_rules;
    size_t i_start_rule;
    float grammar_penalty;
    bool vad;
    const char* vad_model_path;
    whisper_vad_params vad_params;
};

}  // extern "C"

// These numbers assume 8-byte pointers and size_t, so a 32-bit build stops here. The offsets also
// narrow down a fault: if greedy fails while carry_initial_prompt holds, the change lies between
// those two fields.
static_assert(sizeof(whisper_context_params) == 48, "x86_64 layout of the real library");
static_assert(offsetof(whisper_context_params, dtw_mem_size) == 40, "x86_64 layout");
static_assert(sizeof(whisper_full_params) == 304, "x86_64 layout of the real library");
static_assert(offsetof(whisper_full_params, carry_initial_prompt) == 80, "x86_64 layout");
static_assert(offsetof(whisper_full_params, greedy) == 144, "x86_64 layout");
static_assert(offsetof(whisper_full_params, new_segment_callback) == 160, "x86_64 layout");
static_assert(offsetof(whisper_full_params, grammar_penalty) == 264, "x86_64 layout");
static_assert(offsetof(whisper_full_params, vad_params) == 280, "x86_64 layout");
static_assert(sizeof(whisper_token_data) == 56, "x86_64 layout of the real library");
static_assert(offsetof(whisper_token_data, t0) == 24, "x86_64 layout");
static_assert(offsetof(whisper_full_params, token_timestamps) == 28, "x86_64 layout");
