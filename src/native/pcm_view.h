#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <vector>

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

    // The samples as contiguous floats: the view's own memory when it already is,
    // else a copy made in `storage`. The one place any view becomes floats.
    std::span<const float> contiguous_float32(std::vector<float>& storage) const
    {
        if (is_contiguous_float32())
            return {static_cast<const float*>(data), count};
        storage.resize(count);
        const auto* base = static_cast<const char*>(data);
        for (std::size_t i = 0; i < count; ++i) {
            const char* at = base + static_cast<std::ptrdiff_t>(i) * stride_bytes;
            if (type == PcmSampleType::Float64) {
                double value;
                std::memcpy(&value, at, sizeof value);
                storage[i] = static_cast<float>(value);
            } else {
                std::memcpy(&storage[i], at, sizeof(float));
            }
        }
        return storage;
    }
};

}  // namespace ambrel
