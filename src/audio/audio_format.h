#pragma once

// The one audio format the system records, stores and feeds to the recogniser,
// and the range of source formats the conversion accepts.
namespace ambrel {

inline constexpr int SAMPLE_RATE = 16000;
inline constexpr int CHANNELS = 1;
inline constexpr int BITS_PER_SAMPLE = 16;
inline constexpr int BYTES_PER_SAMPLE = BITS_PER_SAMPLE / 8;

}  // namespace ambrel
