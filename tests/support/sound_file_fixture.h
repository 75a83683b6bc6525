#pragma once

#include "support/test_files.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <span>
#include <vector>

// Small sound files written by the tests themselves: well-formed ones through
// libsndfile, hostile ones byte by byte.
namespace ambrel::test {

// `frames` frames of a quiet tone, interleaved over `channels`; each channel differs.
std::vector<float> tone(int frames, int channels, double amplitude = 0.25);

// Writes interleaved samples in a libsndfile format (SF_FORMAT_WAV | SF_FORMAT_PCM_16, ...),
// float values kept as they are (no clipping). Returns libsndfile's error text, empty on success.
QString write_sound(const QString& path, int format, int rate, int channels, std::span<const float> samples);

// A canonical 44-byte-header WAV whose header says what the arguments say, whatever
// the data really holds: `declared_bytes` is the data size written into the header,
// `data` the bytes that follow it (16-bit PCM, or 32-bit float when `bits` is 32 and
// `is_float`).
QByteArray wav_bytes(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits, bool is_float,
                     std::uint32_t declared_bytes, const QByteArray& data);

// 16-bit little-endian PCM bytes of the given samples.
QByteArray pcm16_bytes(std::span<const std::int16_t> samples);
// 32-bit float bytes (native order) of the given samples.
QByteArray float_bytes(std::span<const float> samples);

}  // namespace ambrel::test
