#pragma once

#include <cstddef>
#include <span>

namespace ambrel {

enum class PcmSampleType { Float32, Float64 };

// A read-only view of mono samples that need not be contiguous nor 32-bit:
// callers may hand in what they hold, and the binding copies only when it must.
struct PcmView {
    const void* data = nullptr;
    std::size_t count = 0;
    std::ptrdiff_t stride_bytes = sizeof(float);  // distance between samples
    PcmSampleType type = PcmSampleType::Float32;

    static PcmView of(std::span<const float> samples)
    {
        return {samples.data(), samples.size(), sizeof(float), PcmSampleType::Float32};
    }
    static PcmView of(std::span<const double> samples)
    {
        return {samples.data(), samples.size(), sizeof(double), PcmSampleType::Float64};
    }

    bool is_contiguous_float32() const
    {
        return type == PcmSampleType::Float32 && (stride_bytes == sizeof(float) || count <= 1);
    }
};

}  // namespace ambrel
