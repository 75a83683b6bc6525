/*
 * Feeds computed sines, seeded noise, constants and zeros to RationalResampler and compares what
 * comes out with arithmetic or with a second run. Where a property is checked at several rates, a
 * _data slot supplies the rows and its partner fetches them by column name. Streaming follows one
 * order: process() per block, appending to the caller's vector, then finish() at the end of the
 * signal; resample() takes the whole signal in one call and serves as the reference. The slots
 * share no mutable state, so each can run alone.
 */
#include "audio/rational_resampler.h"

#include <QRandomGenerator>
#include <QtTest>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

using namespace ambrel;

namespace {

constexpr int kOut = 16000;

// Samples one continuous sine at the given rate. With equal freq and phase, calls at two rates
// describe the same wave, which lets one act as the expected output for the other. The default
// phase makes sample 0 non-zero (0.5 * sin 0.3 is about 0.148). The length is rate * seconds,
// truncated.
std::vector<float> tone(int rate, double freq, double seconds, double amplitude = 0.5, double phase = 0.3)
{
    std::vector<float> out(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * freq * double(i) / rate + phase));
    return out;
}

// Values lie in [-1, 1) and depend on the seed alone, so a failure repeats with the same samples.
std::vector<float> noise(std::size_t n, quint32 seed)
{
    QRandomGenerator rng(seed);
    std::vector<float> out(n);
    for (float& v : out)
        v = static_cast<float>(rng.generateDouble() * 2.0 - 1.0);
    return out;
}

// The middle of a signal, clear of the filter's start-up and tail.
std::span<const float> middle(const std::vector<float>& v, std::size_t margin)
{
    // Needs v.size() >= 2 * margin: the subtraction is unsigned and would wrap on a shorter
    // signal.
    return std::span<const float>(v).subspan(margin, v.size() - 2 * margin);
}

// Sums in double so that long signals lose no precision. The span must not be empty, or the result
// is 0 / 0.
double rms(std::span<const float> v)
{
    double sum = 0.0;
    for (float x : v)
        sum += double(x) * x;
    return std::sqrt(sum / double(v.size()));
}

// Streams the input through one resampler, cycling through sizes until it is used up. A size of 0
// passes an empty block, but at least one size must be positive or pos would not advance.
std::vector<float> resample_in_blocks(const std::vector<float>& in, int from, int to, const QList<int>& sizes)
{
    RationalResampler r(from, to);
    std::vector<float> out;
    std::size_t pos = 0;
    for (int i = 0; pos < in.size(); ++i) {
        // The last block is clipped to what is left: 9000 samples in blocks of 4096 go in as 4096,
        // 4096 and 808.
        const std::size_t len = std::min<std::size_t>(std::size_t(sizes.at(i % sizes.size())), in.size() - pos);
        r.process(std::span(in).subspan(pos, len), out);
        pos += len;
    }
    // The tail of the signal comes out here; without this call the result would not match
    // resample().
    r.finish(out);
    return out;
}

}  // namespace

class RationalResamplerTest : public QObject {
    Q_OBJECT
private slots:
    void ratio_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("up");
        QTest::addColumn<int>("down");
        // Both rates are divided by their greatest common divisor: 44100 and 16000 share 100, so
        // up is 16000 / 100 = 160 and down is 44100 / 100 = 441.
        QTest::newRow("44100") << 44100 << kOut << 160 << 441;
        QTest::newRow("48000") << 48000 << kOut << 1 << 3;
        QTest::newRow("8000") << 8000 << kOut << 2 << 1;
        QTest::newRow("22050") << 22050 << kOut << 320 << 441;
        QTest::newRow("equal") << kOut << kOut << 1 << 1;
        QTest::newRow("16000 to 44100") << kOut << 44100 << 441 << 160;
    }

    void ratio()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, up);
        QFETCH(int, down);
        RationalResampler r(from, to);
        QCOMPARE(r.up(), up);
        QCOMPARE(r.down(), down);
    }

    void non_positive_rates_throw()
    {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, RationalResampler(0, kOut));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, RationalResampler(kOut, -1));
        // This is a static call with no constructor before it, so it has to refuse bad rates
        // itself.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, RationalResampler::output_length(10, 0, kOut));
    }

    // What the refusal of poorly reducing rates rests on.
    void filter_length_data()
    {
        // The total is up times the taps per branch. In the rows that filter, a branch has 60 taps
        // times from / 16000 rounded up: 44100 gives 60 * 3 = 180, 96000 gives 60 * 6 = 360.
        // 767999 shares no factor with 16000, so up stays 16000 and the total explodes.
        QTest::addColumn<int>("from");
        QTest::addColumn<qulonglong>("taps");
        QTest::newRow("equal rates need none") << 16000 << qulonglong{0};
        QTest::newRow("44.1 kHz: 160 branches of 180") << 44100 << qulonglong{28800};
        QTest::newRow("48 kHz: one branch") << 48000 << qulonglong{180};
        QTest::newRow("96 kHz: one longer branch") << 96000 << qulonglong{360};
        QTest::newRow("767999 Hz: 16000 branches of 2880") << 767999 << qulonglong{46080000};
    }

    void filter_length()
    {
        QFETCH(int, from);
        QFETCH(qulonglong, taps);
        QCOMPARE(qulonglong{RationalResampler::filter_length(from, 16000)}, taps);
    }

    // Expected lengths are n * up / down rounded up. At 44100, n=2 gives 320 / 441, so 1, and n=3
    // gives 480 / 441, so 2; n=441 is exactly one period of 160, and one sample more starts the
    // next.
    void lengths_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("expected");
        for (int from : {44100, 48000, 8000, 22050, kOut})
            QTest::addRow("%d n=0", from) << from << kOut << 0 << 0;
        QTest::newRow("44100 n=1") << 44100 << kOut << 1 << 1;
        QTest::newRow("44100 n=2") << 44100 << kOut << 2 << 1;
        QTest::newRow("44100 n=3") << 44100 << kOut << 3 << 2;
        QTest::newRow("44100 n=441") << 44100 << kOut << 441 << 160;
        QTest::newRow("44100 n=442") << 44100 << kOut << 442 << 161;
        QTest::newRow("44100 block of 2048") << 44100 << kOut << 2048 << 744;
        QTest::newRow("44100 one second") << 44100 << kOut << 44100 << 16000;
        QTest::newRow("48000 n=1") << 48000 << kOut << 1 << 1;
        QTest::newRow("48000 n=3") << 48000 << kOut << 3 << 1;
        QTest::newRow("48000 n=4") << 48000 << kOut << 4 << 2;
        QTest::newRow("48000 block of 512") << 48000 << kOut << 512 << 171;
        QTest::newRow("8000 n=1") << 8000 << kOut << 1 << 2;
        QTest::newRow("8000 n=5") << 8000 << kOut << 5 << 10;
        QTest::newRow("22050 n=1") << 22050 << kOut << 1 << 1;
        QTest::newRow("22050 n=100") << 22050 << kOut << 100 << 73;
        QTest::newRow("22050 one second") << 22050 << kOut << 22050 << 16000;
        QTest::newRow("16000 n=1") << kOut << kOut << 1 << 1;
        QTest::newRow("16000 n=7") << kOut << kOut << 7 << 7;
        QTest::newRow("16000 to 44100 n=1") << kOut << 44100 << 1 << 3;
    }

    void lengths()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, n);
        QFETCH(int, expected);
        QCOMPARE(RationalResampler::output_length(std::size_t(n), from, to), std::size_t(expected));
        // The predicted length must also be the one really produced, so callers can size buffers
        // from output_length().
        QCOMPARE(RationalResampler::resample(noise(std::size_t(n), 1), from, to).size(), std::size_t(expected));
    }

    void blocks_equal_whole_signal_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("n");
        QTest::addColumn<QList<int>>("sizes");
        // The patterns cover single samples, empty blocks between others, blocks far longer than a
        // filter branch, and sizes just around the 180 taps per branch of 44100 and 48000.
        const QList<QList<int>> patterns{{1}, {0, 1, 0, 2}, {4096}, {7, 0, 331, 1, 1000}, {179, 180, 181}};
        for (int from : {44100, 48000, 8000, 22050, kOut, 96000}) {
            for (const QList<int>& sizes : patterns) {
                QString name = QString("%1 blocks").arg(from);
                for (int s : sizes)
                    name += QString(" %1").arg(s);
                QTest::newRow(qPrintable(name)) << from << kOut << 9000 << sizes;
            }
        }
        QTest::newRow("16000 to 44100 uneven") << kOut << 44100 << 3000 << QList<int>{5, 0, 77, 1};
        // 20 samples are fewer than the 180 taps of a branch, so the filter window is not filled
        // even once.
        QTest::newRow("shorter than one window") << 44100 << kOut << 20 << QList<int>{3, 0, 1};
    }

    void blocks_equal_whole_signal()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, n);
        QFETCH(QList<int>, sizes);
        const std::vector<float> in = noise(std::size_t(n), 7);
        const std::vector<float> whole = RationalResampler::resample(in, from, to);
        const std::vector<float> blocks = resample_in_blocks(in, from, to, sizes);
        QCOMPARE(blocks.size(), whole.size());
        // Bitwise equality, not a tolerance: block borders must not change even the rounding. The
        // size check above keeps memcmp within both buffers.
        QVERIFY(std::memcmp(blocks.data(), whole.data(), whole.size() * sizeof(float)) == 0);
    }

    // 5000 is no multiple of 441, so the first signal ends in the middle of a period. A position
    // or samples kept past finish() would therefore alter the second result.
    void finish_makes_it_ready_for_a_new_signal()
    {
        const std::vector<float> in = noise(5000, 3);
        RationalResampler r(44100, kOut);
        std::vector<float> first, second;
        r.process(in, first);
        r.finish(first);
        r.process(in, second);
        r.finish(second);
        QCOMPARE(second, first);
        // Rules out that both runs are wrong in the same way.
        QCOMPARE(first, RationalResampler::resample(in, 44100, kOut));
    }

    // Equal rates have a filter length of 0, so samples must pass through unchanged, in blocks
    // too.
    void equal_rates_copy()
    {
        const std::vector<float> in = noise(1000, 5);
        QCOMPARE(RationalResampler::resample(in, kOut, kOut), in);
        QCOMPARE(resample_in_blocks(in, kOut, kOut, {1, 0, 300}), in);
    }

    // The tones lie below both the input's and the output's Nyquist frequency, hence 3 kHz rather
    // than 7 kHz at 8000.
    void passband_tone_keeps_amplitude_and_timing_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<double>("freq");
        for (int from : {44100, 48000, 8000, 22050}) {
            QTest::addRow("%d 1 kHz", from) << from << 1000.0;
            QTest::addRow("%d 100 Hz", from) << from << 100.0;
        }
        QTest::newRow("44100 7 kHz") << 44100 << 7000.0;
        QTest::newRow("48000 7 kHz") << 48000 << 7000.0;
        QTest::newRow("8000 3 kHz") << 8000 << 3000.0;
    }

    void passband_tone_keeps_amplitude_and_timing()
    {
        // Output sample m must match the tone at time m / 16000: any gain error or
        // uncompensated filter delay shows up as a difference.
        QFETCH(int, from);
        QFETCH(double, freq);
        const double amplitude = 0.5;
        const std::vector<float> out = RationalResampler::resample(tone(from, freq, 1.0, amplitude), from, kOut);
        const std::vector<float> expected = tone(kOut, freq, 1.0, amplitude);
        QCOMPARE(out.size(), expected.size());
        // The limit is sensitive to timing: a delay of one output sample shifts a 100 Hz tone by
        // 0.039 rad, an error of up to about 0.02, twenty times what is allowed.
        double max_error = 0.0;
        // Skips 400 samples, or 25 ms, at both ends, where the filter still sees the zeros outside
        // the signal. Adding to m instead of subtracting from size() avoids unsigned wrap.
        for (std::size_t m = 400; m + 400 < out.size(); ++m)
            max_error = std::max(max_error, std::abs(double(out[m]) - expected[m]));
        // 0.1 dB of 0.5 is 0.0058; a correct filter is far closer.
        QVERIFY2(max_error < 1e-3, qPrintable(QString("max error %1").arg(max_error)));
    }

    // These tones lie above 8 kHz, half the output rate, and would fold back into the audible band
    // if the filter let them through: 10 kHz would appear at 6 kHz, 15 kHz at 1 kHz.
    void stopband_tone_is_removed_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<double>("freq");
        QTest::newRow("44100 10 kHz") << 44100 << 10000.0;
        QTest::newRow("44100 near Nyquist") << 44100 << 22000.0;
        QTest::newRow("48000 9 kHz") << 48000 << 9000.0;
        QTest::newRow("48000 15 kHz") << 48000 << 15000.0;
        QTest::newRow("22050 9 kHz") << 22050 << 9000.0;
    }

    void stopband_tone_is_removed()
    {
        QFETCH(int, from);
        QFETCH(double, freq);
        const std::vector<float> in = tone(from, freq, 1.0);
        const std::vector<float> out = RationalResampler::resample(in, from, kOut);
        // Edges are cut from the output because a tone that starts or stops abruptly has energy at
        // other frequencies, which rightly passes. -60 dB means an output RMS below a thousandth
        // of the input's.
        const double level_db = 20.0 * std::log10(rms(middle(out, 400)) / rms(in));
        QVERIFY2(level_db < -60.0, qPrintable(QString("level %1 dB").arg(level_db)));
    }

    void dc_stays_one_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        for (int from : {44100, 48000, 8000, 22050, 96000})
            QTest::addRow("%d", from) << from << kOut;
        QTest::newRow("16000 to 44100") << kOut << 44100;
    }

    void dc_stays_one()
    {
        // Every branch must have unit DC gain, or a constant comes out rippled.
        QFETCH(int, from);
        QFETCH(int, to);
        const std::vector<float> ones(static_cast<std::size_t>(from) / 2, 1.0f);
        const std::vector<float> out = RationalResampler::resample(ones, from, to);
        // The margin scales with the output length: 22050 ones at 44100 give 8000 samples, of
        // which the middle 4800 are checked.
        for (float v : middle(out, out.size() / 5))
            QVERIFY2(std::abs(v - 1.0f) < 1e-5f, qPrintable(QString::number(v, 'g', 9)));
    }

    void zeros_are_assumed_beyond_both_ends_data()
    {
        QTest::addColumn<int>("from");
        QTest::newRow("44100") << 44100;
        QTest::newRow("48000") << 48000;
        QTest::newRow("8000") << 8000;
    }

    void zeros_are_assumed_beyond_both_ends()
    {
        // Explicit zeros around the signal, a whole number of `down` periods long,
        // only shift the output by `up` per period: the edges saw zeros already.
        QFETCH(int, from);
        // Built just to read the reduced ratio; the resampling below uses resample().
        RationalResampler r(from, kOut);
        const std::size_t periods = 200;  // at least 200 input samples, beyond the filter's reach
        // At 44100 the pad is 200 * 441 = 88200 zeros and the output moves by 200 * 160 = 32000
        // samples. A pad that is not a multiple of down would shift the input by a fraction of an
        // output step, and the two results could not be compared sample by sample.
        const std::size_t pad = periods * std::size_t(r.down());
        const std::vector<float> in = noise(2000, 11);
        std::vector<float> padded(pad, 0.0f);
        padded.insert(padded.end(), in.begin(), in.end());
        padded.resize(padded.size() + pad, 0.0f);

        const std::vector<float> plain = RationalResampler::resample(in, from, kOut);
        const std::vector<float> shifted = RationalResampler::resample(padded, from, kOut);
        const std::size_t offset = periods * std::size_t(r.up());
        // Keeps shifted[offset + m] in range for the loop below.
        QVERIFY(shifted.size() >= offset + plain.size());
        for (std::size_t m = 0; m < plain.size(); ++m)
            QVERIFY2(std::abs(plain[m] - shifted[offset + m]) < 1e-6f, qPrintable(QString::number(m)));
        // The padded output's own edges are silent beyond the filter's reach.
        QVERIFY(std::abs(shifted.front()) < 1e-6f);
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(RationalResamplerTest)
#include "test_rational_resampler.moc"
