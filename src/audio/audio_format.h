#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

// The one audio format the system records, stores and feeds to the recogniser,
// and the range of source formats the conversion accepts.
namespace ambrel {

inline constexpr int SAMPLE_RATE = 16000;
inline constexpr int CHANNELS = 1;
inline constexpr int BITS_PER_SAMPLE = 16;
inline constexpr int BYTES_PER_SAMPLE = BITS_PER_SAMPLE / 8;
inline constexpr int SAMPLES_PER_MS = SAMPLE_RATE / 1000;
// The most data a WAV file's 32-bit RIFF sizes can count, in whole samples.
inline constexpr std::uint32_t MAX_WAV_DATA_BYTES =
    (std::numeric_limits<std::uint32_t>::max() - 36) / BYTES_PER_SAMPLE * BYTES_PER_SAMPLE;

// Sources outside these bounds are refused before anything large is allocated: a
// header may claim any rate, and a rate of a few hertz makes a small file days long
// once resampled, while a rate of megahertz makes the resampler's filter huge.
inline constexpr int MIN_SOURCE_SAMPLE_RATE = 1000;
inline constexpr int MAX_SOURCE_SAMPLE_RATE = 768000;
inline constexpr int MAX_SOURCE_CHANNELS = 256;
// Within the range, a rate whose ratio to SAMPLE_RATE reduces poorly at the top of it
// (767999 Hz) would need a resampling filter of hundreds of megabytes; such rates are
// refused too. Every common rate needs far fewer taps (44.1 kHz: 28,800).
inline constexpr std::size_t MAX_RESAMPLER_TAPS = std::size_t{8} << 20;

}  // namespace ambrel
