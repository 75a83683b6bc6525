// Stand-in for the optional libggml-cuda: needs libggml-base.
#include "standin_export.h"

#include <cstdint>

extern "C" int64_t ggml_time_us(void);

STANDIN_API int ggml_backend_cuda_get_device_count(void)
{
    return ggml_time_us() >= 0 ? 1 : 0;
}
