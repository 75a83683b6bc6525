// Stand-in for libggml: needs libggml-base and libggml-cpu loaded first.
#include "standin_export.h"

#include <cstddef>
#include <cstdint>

extern "C" int64_t ggml_time_us(void);
extern "C" int ggml_cpu_has_avx(void);

STANDIN_API size_t ggml_backend_dev_count(void)
{
    return ggml_time_us() >= 0 && ggml_cpu_has_avx() >= 0 ? 1 : 0;
}
