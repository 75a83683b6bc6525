#pragma once

// Extra functions of the stand-in libwhisper that only tests call (resolved
// with dlsym on the loaded library). The application never looks them up.

#include <stdint.h>

extern "C" {

enum standin_kind { STANDIN_INT = 0, STANDIN_REAL = 1, STANDIN_POINTER = 2, STANDIN_STRING = 3 };

struct standin_value {
    int kind;          // standin_kind
    long long i;       // STANDIN_INT (bools as 0/1, enums as their number)
    double f;          // STANDIN_REAL
    const void* p;     // STANDIN_POINTER (callbacks, user data, token and grammar arrays)
    int is_null;       // STANDIN_STRING: the member was a null pointer
    char s[512];       // STANDIN_STRING: copy of the text (truncated)
};

// which: STANDIN_LAST is the record last passed in, STANDIN_DEFAULTS what the
// default-parameter function returns. Members are named as in the library, the
// nested ones flat ("greedy_best_of", "vad_params_threshold"). Returns 0 for
// an unknown name or when no record was passed yet.
enum standin_which { STANDIN_LAST = 0, STANDIN_DEFAULTS = 1 };
typedef int (*standin_full_param_fn)(int which, const char* name, struct standin_value* out);
typedef int (*standin_context_param_fn)(int which, const char* name, struct standin_value* out);

// Contexts created and not yet freed.
typedef int (*standin_open_contexts_fn)(void);
// Highest number of whisper_full calls seen running at once on one context.
typedef int (*standin_max_concurrent_full_fn)(void);
// Call counters: "context_default_params", "full_default_params", "init",
// "init_gpu" (init asked for the GPU), "free", "full", "reset_timings",
// "progress", "progress_other_thread", "abort", "abort_other_thread"
// (other = not the thread that called whisper_full), "default_callback" (a
// callback of the default record was called: the binding did not replace it),
// "full_us" (microseconds spent inside whisper_full, summed over its calls).
typedef int (*standin_count_fn)(const char* what);
// Samples of the last whisper_full: copies up to capacity, returns the count;
// *data receives the pointer the library was given.
typedef int (*standin_last_samples_fn)(float* out, int capacity, const void** data);
// Default of use_gpu in whisper_context_default_params (initially true).
typedef void (*standin_set_default_use_gpu_fn)(int use_gpu);
// Forgets records and counters (not the open contexts).
typedef void (*standin_reset_fn)(void);

}  // extern "C"
