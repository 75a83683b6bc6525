// Stand-in for libggml-cpu: needs libggml-base.
#include "standin_export.h"

#include <cstdint>

extern "C" int64_t ggml_time_us(void);

STANDIN_API int ggml_cpu_has_avx(void)
{
    return ggml_time_us() >= 0 ? 0 : 1;
}
