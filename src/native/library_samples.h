#pragma once

#include "native/pcm_view.h"
#include "native/whisper_runtime_error.h"

#include <QString>
#include <climits>
#include <span>
#include <vector>

namespace ambrel {

// The samples as the speech libraries take them: contiguous float32, counted in an
// int. Throws WhisperRuntimeError ("PCM buffer must be float32", "PCM buffer is too
// long"); `storage` holds a copy when the view is not contiguous.
inline const float* library_samples(const PcmView& pcm, std::vector<float>& storage)
{
    if (pcm.type != PcmSampleType::Float32)
        throw WhisperRuntimeError(QStringLiteral("PCM buffer must be float32"));
    if (pcm.count > static_cast<std::size_t>(INT_MAX))
        throw WhisperRuntimeError(QStringLiteral("PCM buffer is too long"));
    return pcm.contiguous_float32(storage).data();
}

}  // namespace ambrel
