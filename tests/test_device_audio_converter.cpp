#include "audio/device_audio_converter.h"
#include "audio/rational_resampler.h"
#include "support/audio_formats.h"
#include "support/tone_analysis.h"

#include <QtTest>
#include <cmath>
#include <cstring>

using namespace ambrel;
using namespace ambrel::test;

namespace {

// Interleaved samples in the device's native encoding.
QByteArray encode(const std::vector<float>& samples, QAudioFormat::SampleFormat format)
{
    QByteArray out;
    for (const float v : samples) {
        switch (format) {
        case QAudioFormat::Float:
            out.append(reinterpret_cast<const char*>(&v), 4);
            break;
        case QAudioFormat::Int16: {
            const auto s = static_cast<std::int16_t>(std::lround(v * 32767.0));
            out.append(reinterpret_cast<const char*>(&s), 2);
            break;
        }
        case QAudioFormat::Int32: {
            const auto s = static_cast<std::int32_t>(std::llround(v * 2147483647.0));
            out.append(reinterpret_cast<const char*>(&s), 4);
            break;
        }
        case QAudioFormat::UInt8:
            out.append(static_cast<char>(static_cast<std::uint8_t>(std::lround(v * 127.0 + 128.0))));
            break;
        default:
            break;
        }
    }
    return out;
}

// A mono tone spread over two channels unevenly (1.5 and 0.5), so only their mean is the tone.
std::vector<float> spread(const std::vector<float>& mono, int channels)
{
    if (channels == 1)
        return mono;
    std::vector<float> out;
    out.reserve(mono.size() * 2);
    for (const float v : mono) {
        out.push_back(1.5f * v);
        out.push_back(0.5f * v);
    }
    return out;
}

struct Converted {
    QByteArray pcm;
    QList<qsizetype> block_sizes;
};

// Feeds the bytes in reads of the given sizes (repeated), then finishes.
Converted run(DeviceAudioConverter& converter, const QByteArray& bytes, const QList<int>& reads)
{
    Converted result;
    qsizetype pos = 0;
    for (int i = 0; pos < bytes.size(); ++i) {
        const qsizetype len = std::min<qsizetype>(reads.at(i % reads.size()), bytes.size() - pos);
        const QByteArray out = converter.convert(bytes.mid(pos, len));
        pos += len;
        result.pcm += out;
        if (!out.isEmpty())
            result.block_sizes.append(out.size());
    }
    result.pcm += converter.finish();
    return result;
}

constexpr double kFreq = 440.0;
constexpr double kAmplitude = 0.5;

}  // namespace

class DeviceAudioConverterTest : public QObject {
    Q_OBJECT
private slots:
    // A tone through many device reads comes out as one clean 16 kHz tone: right
    // length, right pitch and phase, no dent where one read ends and the next begins.
    void tone_stays_continuous_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QAudioFormat::SampleFormat>("sample_format");
        QTest::addColumn<QList<int>>("reads");

        const QList<int> device_reads{4096};
        const QList<int> odd_reads{1001, 3, 777, 4096, 5};
        QTest::newRow("48 kHz stereo float") << 48000 << 2 << QAudioFormat::Float << device_reads;
        QTest::newRow("48 kHz stereo float, odd reads") << 48000 << 2 << QAudioFormat::Float << odd_reads;
        QTest::newRow("44.1 kHz mono int16") << 44100 << 1 << QAudioFormat::Int16 << device_reads;
        QTest::newRow("44.1 kHz mono int16, odd reads") << 44100 << 1 << QAudioFormat::Int16 << odd_reads;
        QTest::newRow("16 kHz stereo int32, odd reads") << 16000 << 2 << QAudioFormat::Int32 << odd_reads;
        QTest::newRow("22.05 kHz mono uint8, odd reads") << 22050 << 1 << QAudioFormat::UInt8 << odd_reads;
        QTest::newRow("8 kHz mono int16") << 8000 << 1 << QAudioFormat::Int16 << device_reads;
    }

    void tone_stays_continuous()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(QAudioFormat::SampleFormat, sample_format);
        QFETCH(QList<int>, reads);

        const std::vector<float> mono = tone(rate, kFreq, 1.5, kAmplitude);
        DeviceAudioConverter converter(audio_format(rate, channels, sample_format));
        const Converted out = run(converter, encode(spread(mono, channels), sample_format), reads);

        QCOMPARE(out.pcm.size() % 2, 0);
        const std::vector<float> samples = int16_samples(out.pcm);
        QCOMPARE(samples.size(), RationalResampler::output_length(mono.size(), rate, 16000));
        // A block resampled on its own with zeros beyond its ends dips by about half
        // the amplitude at its edges; 8-bit input is coarse, hence its looser bound.
        const double tolerance = sample_format == QAudioFormat::UInt8 ? 0.02 : 0.005;
        const double deviation = max_deviation_from_tone(samples, 16000, kFreq, kAmplitude, 0.0, 64);
        QVERIFY2(deviation < tolerance, qPrintable(QString::number(deviation)));
    }

    // The one format the file holds is passed through byte for byte; reads that
    // split a sample still give chunks of whole samples.
    void target_format_passes_through_unchanged_data()
    {
        QTest::addColumn<QList<int>>("reads");
        QTest::newRow("device reads") << QList<int>{4096};
        QTest::newRow("odd reads") << QList<int>{777, 1, 4096, 3};
    }

    void target_format_passes_through_unchanged()
    {
        QFETCH(QList<int>, reads);
        const QByteArray bytes = encode(tone(16000, kFreq, 0.5), QAudioFormat::Int16);
        DeviceAudioConverter converter(audio_format(16000, 1, QAudioFormat::Int16));
        const Converted out = run(converter, bytes, reads);
        QCOMPARE(out.pcm, bytes);
        for (const qsizetype size : out.block_sizes)
            QCOMPARE(size % 2, 0);
    }

    // Without a known sample format there is nothing to convert by: the bytes go on
    // as the device gave them.
    void unknown_format_passes_through_raw()
    {
        QAudioFormat format = audio_format(44100, 2, QAudioFormat::Unknown);
        DeviceAudioConverter converter(format);
        const QByteArray odd("\x01\x02\x03", 3);
        QCOMPARE(converter.convert(odd), odd);
        QCOMPARE(converter.convert(QByteArray(4096, '\x7f')), QByteArray(4096, '\x7f'));
        QCOMPARE(converter.finish(), QByteArray());
    }

    // A stereo read shorter than one frame gives nothing; its bytes complete the
    // frame with the next read instead of shifting every later frame.
    void partial_frame_is_completed_by_the_next_read()
    {
        DeviceAudioConverter converter(audio_format(16000, 2, QAudioFormat::Float));
        const QByteArray frames = encode({0.5f, 0.25f, -0.5f, -0.25f}, QAudioFormat::Float);
        QCOMPARE(converter.convert(frames.left(5)), QByteArray());
        const std::vector<float> out = int16_samples(converter.convert(frames.mid(5)));
        QCOMPARE(out.size(), std::size_t(2));
        // The means 0.375 and -0.375, scaled by 32767 and truncated.
        QCOMPARE(std::lround(out[0] * 32768.0f), 12287L);
        QCOMPARE(std::lround(out[1] * 32768.0f), -12287L);
        QCOMPARE(converter.finish(), QByteArray());
    }

    // Decoding divides by 32768 and encoding multiplies by 32767, so full scale
    // averaged over two channels comes out one step lower.
    void full_scale_stereo_int16_is_one_step_lower()
    {
        DeviceAudioConverter converter(audio_format(16000, 2, QAudioFormat::Int16));
        const std::int16_t frame[2] = {32767, 32767};
        const QByteArray out = converter.convert(QByteArray(reinterpret_cast<const char*>(frame), 4));
        QCOMPARE(out.size(), 2);
        std::int16_t value = 0;
        std::memcpy(&value, out.constData(), 2);
        QCOMPARE(value, std::int16_t{32766});
    }
};

QTEST_GUILESS_MAIN(DeviceAudioConverterTest)
#include "test_device_audio_converter.moc"
