// Stand-in for libggml-base: the bottom of the ggml libraries, needs nothing.
#include "standin_export.h"

#include <chrono>
#include <cstdint>

STANDIN_API int64_t ggml_time_us(void)
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
