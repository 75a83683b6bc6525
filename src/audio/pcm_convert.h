#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <cstdint>
#include <span>
#include <vector>

// Sample conversions shared by every audio path: the recorder, file preparation,
// the engine's file loading and the live preview.
namespace ambrel::pcm {

// Each frame's channels averaged into one sample; a trailing partial frame is dropped.
std::vector<float> mix_to_mono(std::span<const float> interleaved, int channels);
// Same, appending to `out` (no allocation when `out` has capacity).
void mix_to_mono_into(std::span<const float> interleaved, int channels, std::vector<float>& out);

// Clip to [-1, 1], multiply by 32767 and truncate toward zero.
std::int16_t float_to_int16(float sample);
std::vector<std::int16_t> to_int16(std::span<const float> samples);
// Same, as little-endian bytes.
QByteArray to_int16_bytes(std::span<const float> samples);

// 16-bit value / 32768.
std::vector<float> int16_to_float(std::span<const std::int16_t> samples);
// Little-endian 16-bit PCM bytes / 32768; a trailing odd byte is ignored.
std::vector<float> int16_bytes_to_float(const QByteArray& bytes);

// Decodes raw device bytes of a Qt sample format (Float, Int16, Int32, UInt8),
// native byte order; bytes of an incomplete last sample are ignored. Unknown gives nothing.
std::vector<float> decode_samples(const QByteArray& bytes, QAudioFormat::SampleFormat format);

}  // namespace ambrel::pcm
