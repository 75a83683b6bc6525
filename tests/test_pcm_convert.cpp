/*
 * Checks the conversions between device audio and the float samples used inside: decoding raw
 * bytes of several formats, mixing channels to mono, and encoding to 16-bit integers. The tables
 * fix the edges, such as clipping, truncation, NaN, incomplete samples and incomplete frames. The
 * last test runs decoding, mixing and encoding in a row and fixes the small loss this brings.
 */
#include "audio/pcm_convert.h"

#include <QtTest>
#include <cmath>
#include <cstring>
#include <limits>

using namespace ambrel;

namespace {

// Copies the values as they lie in memory, so the bytes have the machine's own order, as samples
// handed over by an audio device do.
template <typename T>
QByteArray raw_bytes(std::initializer_list<T> values)
{
    QByteArray out;
    for (T v : values)
        out.append(reinterpret_cast<const char*>(&v), sizeof(T));
    return out;
}

}  // namespace

class PcmConvertTest : public QObject {
    Q_OBJECT
private slots:
    void float_to_int16_data()
    {
        QTest::addColumn<float>("sample");
        QTest::addColumn<int>("expected");
        QTest::newRow("+1 gives 32767") << 1.0f << 32767;
        // The scale is 32767 on both sides of zero, so -32768 does not come out even for values
        // below -1.
        QTest::newRow("-1 gives -32767, not -32768") << -1.0f << -32767;
        // 0.99999 x 32767 is about 32766.67, and the fraction is dropped, not rounded.
        QTest::newRow("0.99999 truncates to 32766") << 0.99999f << 32766;
        QTest::newRow("above range clips") << 2.5f << 32767;
        QTest::newRow("below range clips") << -3.0f << -32767;
        QTest::newRow("+inf clips") << std::numeric_limits<float>::infinity() << 32767;
        QTest::newRow("-inf clips") << -std::numeric_limits<float>::infinity() << -32767;
        // Needs a rule of its own, as every comparison with NaN is false and converting it to an
        // integer is undefined in C++.
        QTest::newRow("NaN is silence") << std::numeric_limits<float>::quiet_NaN() << 0;
        QTest::newRow("zero") << 0.0f << 0;
        QTest::newRow("0.5 truncates 16383.5 down") << 0.5f << 16383;
        QTest::newRow("-0.5 truncates toward zero") << -0.5f << -16383;
        QTest::newRow("tiny negative truncates to 0") << -1e-6f << 0;
        // The float just below 3 / 32767 gives a product just under 3, which must become 2;
        // rounding in between could lift it to 3.
        QTest::newRow("one step below an integer") << std::nextafter(3.0f / 32767.0f, 0.0f) << 2;
    }

    void float_to_int16()
    {
        QFETCH(float, sample);
        QFETCH(int, expected);
        QCOMPARE(int(pcm::float_to_int16(sample)), expected);
        // The form that takes many samples must agree with the one for a single sample.
        const float one[] = {sample};
        QCOMPARE(int(pcm::to_int16(one).at(0)), expected);
    }

    void int16_bytes_are_little_endian()
    {
        const float samples[] = {1.0f, -1.0f, 0.0f};
        const QByteArray bytes = pcm::to_int16_bytes(samples);
        // Low byte first: 32767 is ff 7f, -32767 is 01 80 and zero is 00 00.
        QCOMPARE(bytes, QByteArray::fromHex("ff7f01800000"));
        QCOMPARE(pcm::to_int16_bytes({}), QByteArray());
    }

    void int16_to_float_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<float>>("expected");
        // Dividing by 32768 makes the lowest value, 00 80, exactly -1, while the highest, ff 7f,
        // stays one step below 1.
        QTest::newRow("full scale and steps") << QByteArray::fromHex("0080ff7f00400100ffff")
                                              << QList<float>{-1.0f, 32767.0f / 32768.0f, 0.5f,
                                                              1.0f / 32768.0f, -1.0f / 32768.0f};
        QTest::newRow("odd trailing byte ignored") << QByteArray::fromHex("004000") << QList<float>{0.5f};
        QTest::newRow("single byte gives nothing") << QByteArray::fromHex("7f") << QList<float>{};
        QTest::newRow("empty") << QByteArray() << QList<float>{};
    }

    void int16_to_float()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<float>, expected);
        const std::vector<float> from_bytes = pcm::int16_bytes_to_float(bytes);
        QCOMPARE(QList<float>(from_bytes.begin(), from_bytes.end()), expected);

        // Halving the byte count drops an odd last byte, just as the byte form is expected to do.
        std::vector<std::int16_t> values(static_cast<std::size_t>(bytes.size()) / 2);
        // An empty vector may give a null pointer from data(), which memcpy must not be handed
        // even for zero bytes.
        if (!values.empty())
            std::memcpy(values.data(), bytes.constData(), values.size() * 2);
        const std::vector<float> from_values = pcm::int16_to_float(values);
        QCOMPARE(QList<float>(from_values.begin(), from_values.end()), expected);
    }

    void mix_to_mono_data()
    {
        QTest::addColumn<QList<float>>("interleaved");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QList<float>>("expected");
        QTest::newRow("mono passes") << QList<float>{0.1f, -0.2f, 0.3f} << 1 << QList<float>{0.1f, -0.2f, 0.3f};
        // A channel count of 0 is treated as 1, which also avoids dividing by it.
        QTest::newRow("zero channels as mono") << QList<float>{0.25f} << 0 << QList<float>{0.25f};
        // Each frame gives one mean: (1 + 0) / 2 = 0.5 and (-0.5 - 0.25) / 2 = -0.375.
        QTest::newRow("stereo mean") << QList<float>{1.0f, 0.0f, -0.5f, -0.25f} << 2
                                     << QList<float>{0.5f, -0.375f};
        // Three samples hold one whole stereo frame; the sample left over is dropped, not averaged
        // alone.
        QTest::newRow("stereo partial frame dropped") << QList<float>{0.5f, 0.5f, 1.0f} << 2 << QList<float>{0.5f};
        QTest::newRow("three channels") << QList<float>{0.75f, 0.0f, -0.75f, 0.25f, 0.5f, 0.75f} << 3
                                        << QList<float>{0.0f, 0.5f};
        QTest::newRow("shorter than a frame") << QList<float>{1.0f, 1.0f} << 4 << QList<float>{};
        QTest::newRow("opposite channels cancel") << QList<float>{1.0f, -1.0f} << 2 << QList<float>{0.0f};
    }

    void mix_to_mono()
    {
        QFETCH(QList<float>, interleaved);
        QFETCH(int, channels);
        QFETCH(QList<float>, expected);
        // The span only points into interleaved, which therefore has to stay alive and unchanged
        // through both calls.
        const std::span<const float> in(interleaved.constData(), static_cast<std::size_t>(interleaved.size()));
        const std::vector<float> mono = pcm::mix_to_mono(in, channels);
        QCOMPARE(QList<float>(mono.begin(), mono.end()), expected);

        // The appending form keeps what is already there.
        std::vector<float> appended{9.0f};
        pcm::mix_to_mono_into(in, channels, appended);
        // One value was there before, so the result must be longer by exactly one; the lines below
        // check that it kept its place and the mix follows it.
        QCOMPARE(appended.size(), mono.size() + 1);
        QCOMPARE(appended.front(), 9.0f);
        QVERIFY(std::equal(mono.begin(), mono.end(), appended.begin() + 1));
    }

    void decode_samples_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The sample format travels through the table as an int and is cast back at the call.
        QTest::addColumn<int>("format");
        QTest::addColumn<QList<float>>("expected");
        // -1.5 comes through as it is: decoding does not clip, which is left to the encoding to 16
        // bits.
        QTest::newRow("float as stored") << raw_bytes<float>({0.25f, -1.5f}) << int(QAudioFormat::Float)
                                         << QList<float>{0.25f, -1.5f};
        QTest::newRow("float partial sample ignored") << raw_bytes<float>({0.25f}) + QByteArray(3, '\0')
                                                      << int(QAudioFormat::Float) << QList<float>{0.25f};
        QTest::newRow("int16 / 32768") << raw_bytes<std::int16_t>({-32768, 16384, 32767}) << int(QAudioFormat::Int16)
                                       << QList<float>{-1.0f, 0.5f, 32767.0f / 32768.0f};
        QTest::newRow("int16 partial sample ignored") << raw_bytes<std::int16_t>({16384}) + QByteArray(1, '\x7f')
                                                      << int(QAudioFormat::Int16) << QList<float>{0.5f};
        // Dividing by 2^31 turns the lowest value into -1, 2^30 into 0.5 and -2^29 into -0.25.
        QTest::newRow("int32 / 2^31") << raw_bytes<std::int32_t>({std::numeric_limits<std::int32_t>::min(), 1 << 30, -(1 << 29)})
                                      << int(QAudioFormat::Int32) << QList<float>{-1.0f, 0.5f, -0.25f};
        QTest::newRow("int32 partial sample ignored") << raw_bytes<std::int32_t>({1 << 30}) + QByteArray(2, '\x01')
                                                      << int(QAudioFormat::Int32) << QList<float>{0.5f};
        // Unsigned samples have silence at 128: 0 gives -128 / 128 = -1, and c0, which is 192,
        // gives 64 / 128 = 0.5.
        QTest::newRow("uint8 centred on 128") << QByteArray::fromHex("0080ffc0") << int(QAudioFormat::UInt8)
                                              << QList<float>{-1.0f, 0.0f, 127.0f / 128.0f, 0.5f};
        // Without a known format the width of a sample is unknown too, so the bytes yield an empty
        // result.
        QTest::newRow("unknown gives nothing") << QByteArray::fromHex("00112233") << int(QAudioFormat::Unknown)
                                               << QList<float>{};
        QTest::newRow("empty") << QByteArray() << int(QAudioFormat::Float) << QList<float>{};
    }

    void decode_samples()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, format);
        QFETCH(QList<float>, expected);
        const std::vector<float> out = pcm::decode_samples(bytes, static_cast<QAudioFormat::SampleFormat>(format));
        QCOMPARE(QList<float>(out.begin(), out.end()), expected);
    }

    void stereo_full_scale_int16_comes_out_one_step_smaller()
    {
        // Decoding divides by 32768 and encoding multiplies by 32767.
        const QByteArray device = raw_bytes<std::int16_t>({32767, 32767});
        const std::vector<float> mono = pcm::mix_to_mono(pcm::decode_samples(device, QAudioFormat::Int16), 2);
        // 32767 / 32768 x 32767 is about 32766.00003, which truncates to 32766. Averaging two
        // equal channels changes nothing, so the step is lost through the two scales alone.
        QCOMPARE(pcm::to_int16_bytes(mono), raw_bytes<std::int16_t>({32766}));
    }
};

// Only plain functions on samples are called, so no window system is needed.
QTEST_GUILESS_MAIN(PcmConvertTest)
#include "test_pcm_convert.moc"
