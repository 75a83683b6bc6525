// Stand-in for libggml-base: the bottom of the ggml libraries, needs nothing.
#include "standin_export.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

STANDIN_API int64_t ggml_time_us(void)
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Where ggml's own messages go; standard error until one is set.
namespace {
void (*log_callback)(int, const char*, void*) = nullptr;
void* log_user_data = nullptr;
}  // namespace

STANDIN_API void ggml_log_set(void (*callback)(int, const char*, void*), void* user_data)
{
    log_callback = callback;
    log_user_data = user_data;
}

// Not in the real library: lets the stand-in libwhisper make ggml say something.
STANDIN_API void standin_ggml_log(int level, const char* text)
{
    if (log_callback)
        log_callback(level, text, log_user_data);
    else
        std::fputs(text, stderr);
}
