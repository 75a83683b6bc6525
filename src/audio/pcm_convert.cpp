/*
 * Converts between raw PCM bytes, 16-bit samples and float samples, and averages interleaved
 * channels into one. Raw bytes become floats through decode_samples(), which picks a sample type
 * and scale for decode_as(), or through int16_bytes_to_float() for little-endian data. Floats
 * return to 16 bits through float_to_int16(), which both array versions call for each sample, so
 * clipping and rounding are the same for numbers and bytes. The functions keep no state between
 * calls.
 */
#include "audio/pcm_convert.h"

#include <cstring>

namespace ambrel::pcm {

namespace {

// Reads one native-order value of type T from unaligned bytes.
template <typename T>
T load(const char* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

std::int16_t load_le16(const char* p)
{
    // Going through unsigned char stops a byte of 0x80 or more from being sign-extended and
    // filling the high bits with ones. Bytes 0x00 0x80 give 0x8000, which is -32768.
    const auto lo = static_cast<unsigned char>(p[0]);
    const auto hi = static_cast<unsigned char>(p[1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
}

// Decodes whole samples of width sizeof(T); a trailing partial sample is ignored.
template <typename T, typename Convert>
std::vector<float> decode_as(const QByteArray& bytes, Convert convert)
{
    const std::size_t count = static_cast<std::size_t>(bytes.size()) / sizeof(T);
    std::vector<float> out(count);
    const char* p = bytes.constData();
    for (std::size_t i = 0; i < count; ++i)
        out[i] = convert(load<T>(p + i * sizeof(T)));
    return out;
}

}  // namespace

std::vector<float> mix_to_mono(std::span<const float> interleaved, int channels)
{
    std::vector<float> out;
    mix_to_mono_into(interleaved, channels, out);
    return out;
}

void mix_to_mono_into(std::span<const float> interleaved, int channels, std::vector<float>& out)
{
    // One channel needs no averaging. The test also keeps a count of zero away from the division
    // below.
    if (channels <= 1) {
        out.insert(out.end(), interleaved.begin(), interleaved.end());
        return;
    }
    const std::size_t c = static_cast<std::size_t>(channels);
    const std::size_t frames = interleaved.size() / c;
    // Samples already in out stay in front of the new ones. The write pointer is taken only after
    // resize(), which may move the buffer.
    const std::size_t base = out.size();
    out.resize(base + frames);
    const float* in = interleaved.data();
    float* dst = out.data() + base;
    if (c == 2) {
        for (std::size_t f = 0; f < frames; ++f)
            dst[f] = (in[2 * f] + in[2 * f + 1]) / 2.0f;
        return;
    }
    const float divisor = static_cast<float>(channels);
    for (std::size_t f = 0; f < frames; ++f) {
        const float* frame = in + f * c;
        float sum = 0.0f;
        for (std::size_t ch = 0; ch < c; ++ch)
            sum += frame[ch];
        dst[f] = sum / divisor;
    }
}

std::int16_t float_to_int16(float sample)
{
    // NaN compares false everywhere and would make the cast undefined; treat it as silence.
    double v = sample;
    if (!(v == v))
        return 0;
    // After clipping, the result lies in -32767 to 32767, so -32768 is never produced. An input of
    // 0.5 gives 16383.5, which is cut to 16383.
    if (v > 1.0)
        v = 1.0;
    else if (v < -1.0)
        v = -1.0;
    // In double the product is exact, so the truncation sees the true value.
    return static_cast<std::int16_t>(v * 32767.0);
}

std::vector<std::int16_t> to_int16(std::span<const float> samples)
{
    std::vector<std::int16_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        out[i] = float_to_int16(samples[i]);
    return out;
}

QByteArray to_int16_bytes(std::span<const float> samples)
{
    QByteArray out(static_cast<qsizetype>(samples.size() * 2), Qt::Uninitialized);
    char* p = out.data();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // As an unsigned value the shift yields the plain high byte: -2 becomes 0xfffe and is
        // stored as 0xfe, 0xff.
        const auto v = static_cast<std::uint16_t>(float_to_int16(samples[i]));
        p[2 * i] = static_cast<char>(v & 0xff);
        p[2 * i + 1] = static_cast<char>(v >> 8);
    }
    return out;
}

std::vector<float> int16_to_float(std::span<const std::int16_t> samples)
{
    // Dividing by 32768 maps -32768 to exactly -1, while 32767 stays just below 1. Since
    // float_to_int16() multiplies by 32767, a round trip can lose a little.
    std::vector<float> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        out[i] = static_cast<float>(samples[i]) / 32768.0f;
    return out;
}

std::vector<float> int16_bytes_to_float(const QByteArray& bytes)
{
    const std::size_t count = static_cast<std::size_t>(bytes.size()) / 2;
    std::vector<float> out(count);
    const char* p = bytes.constData();
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(load_le16(p + 2 * i)) / 32768.0f;
    return out;
}

std::vector<float> decode_samples(const QByteArray& bytes, QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::Float:
        return decode_as<float>(bytes, [](float v) { return v; });
    case QAudioFormat::Int16:
        return decode_as<std::int16_t>(bytes, [](std::int16_t v) { return static_cast<float>(v / 32768.0); });
    case QAudioFormat::Int32:
        // A float cannot hold every 32-bit integer, so the division is done in double and rounded
        // once; the largest value, 2147483647, rounds up to 1.0f.
        return decode_as<std::int32_t>(bytes,
                                       [](std::int32_t v) { return static_cast<float>(v / 2147483648.0); });
    case QAudioFormat::UInt8:
        // Unsigned samples are centred on 128: 0 gives -1, 128 gives 0 and 255 gives 0.9921875.
        return decode_as<std::uint8_t>(bytes, [](std::uint8_t v) { return static_cast<float>((v - 128.0) / 128.0); });
    default:
        return {};
    }
}

}  // namespace ambrel::pcm
