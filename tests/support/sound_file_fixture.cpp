/*
 * Builds audio test data in two ways: write_sound passes float samples to libsndfile, while
 * wav_bytes assembles a header from little-endian fields without comparing it with the payload.
 * The other functions make samples or payload bytes for these two, and nothing is kept between
 * calls.
 */
#include "support/sound_file_fixture.h"

#include <QFile>
#include <cmath>
#include <cstring>
#include <sndfile.h>

namespace ambrel::test {
namespace {

void put_u16(QByteArray& out, std::uint16_t v)
{
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>(v >> 8));
}

void put_u32(QByteArray& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

std::vector<float> tone(int frames, int channels, double amplitude)
{
    std::vector<float> samples(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The quotient is the frame and the remainder the channel: with 2 channels, sample 5 is
        // frame 2 of channel 1 and gets sin(2 * 0.05 + 1).
        const double t = static_cast<double>(i / static_cast<std::size_t>(channels));
        const double phase = static_cast<double>(i % static_cast<std::size_t>(channels));
        samples[i] = static_cast<float>(amplitude * std::sin(t * 0.05 + phase));
    }
    return samples;
}

QString write_sound(const QString& path, int format, int rate, int channels, std::span<const float> samples)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    // There is no handle to ask after a failed open, so the error is read through a null one.
    if (!file)
        return QString::fromUtf8(sf_strerror(nullptr));
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    QString error;
    if (frames > 0 && sf_writef_float(file, samples.data(), frames) != frames)
        error = QString::fromUtf8(sf_strerror(file));
    // Closing can fail as well, but an earlier write error wins. The handle is gone by now, so the
    // text is looked up by number.
    if (const int closed = sf_close(file); closed != SF_ERR_NO_ERROR && error.isEmpty())
        error = QString::fromUtf8(sf_error_number(closed));
    return error;
}

QByteArray wav_bytes(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits, bool is_float,
                     std::uint32_t declared_bytes, const QByteArray& data)
{
    const std::uint16_t block_align = static_cast<std::uint16_t>(channels * (bits / 8));
    QByteArray out("RIFF");
    // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36, plus the data. The sum wraps
    // when declared_bytes is above 2^32 - 37.
    put_u32(out, 36 + declared_bytes);
    out.append("WAVEfmt ");
    put_u32(out, 16);
    put_u16(out, is_float ? 3 : 1);
    put_u16(out, channels);
    put_u32(out, rate);
    // Bytes per second, multiplied in 64 bits and cut to the low 32: 48000 Hz with 4-byte frames
    // gives 192000.
    put_u32(out, static_cast<std::uint32_t>(std::uint64_t{rate} * block_align));
    put_u16(out, block_align);
    put_u16(out, bits);
    out.append("data");
    put_u32(out, declared_bytes);
    out.append(data);
    return out;
}

QByteArray pcm16_bytes(std::span<const std::int16_t> samples)
{
    QByteArray out;
    for (std::int16_t s : samples)
        put_u16(out, static_cast<std::uint16_t>(s));
    return out;
}

QByteArray float_bytes(std::span<const float> samples)
{
    QByteArray out(static_cast<qsizetype>(samples.size_bytes()), Qt::Uninitialized);
    if (!samples.empty())
        std::memcpy(out.data(), samples.data(), samples.size_bytes());
    return out;
}

}  // namespace ambrel::test
