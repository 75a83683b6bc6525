#include "audio/two_stream_mixer.h"
#include "support/capture_simulation.h"
#include "support/tone_analysis.h"

#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>
#include <cmath>

using namespace ambrel;
using namespace ambrel::test;

namespace {

constexpr int kRate = SAMPLE_RATE;
// The computer sound's click follows the microphone's by this much, so the two can
// be told apart in the output.
constexpr double kClickApart = 0.25;

SimulatedDevice device(double start_seconds, double drift_ppm, double jitter_seconds)
{
    SimulatedDevice d;
    d.start_seconds = start_seconds;
    d.drift_ppm = drift_ppm;
    d.jitter_seconds = jitter_seconds;
    return d;
}

// Full-scale noise, both ends of the range included.
std::vector<float> noise(double seconds, quint32 seed)
{
    QRandomGenerator rng(seed);
    std::vector<float> out(static_cast<std::size_t>(seconds * kRate));
    for (float& v : out)
        v = static_cast<float>(rng.generateDouble() * 2.0 - 1.0);
    out[100] = 1.0f;
    out[200] = -1.0f;
    return out;
}

// A faint 100 Hz hum under the clicks: the computer sound is never silent, so its
// position can only be steered, not moved while nothing is heard.
std::vector<float> hum(double seconds)
{
    return tone(kRate, 100.0, seconds, 0.01);
}

struct Mixed {
    CaptureResult result;
    std::vector<float> output;
};

Mixed mix(const SimulatedDevice& microphone, const SimulatedDevice& computer_sound, double seconds,
          bool keep_output = true)
{
    TwoStreamMixer mixer;
    CaptureSimulation simulation(microphone, computer_sound);
    Mixed mixed;
    mixed.result = simulation.run(mixer, seconds, [&](std::span<const float> out) {
        if (keep_output)
            mixed.output.insert(mixed.output.end(), out.begin(), out.end());
    });
    return mixed;
}

// Click pairs every `every` seconds from `from` until `until`; returns how many.
int add_clicks(SimulatedDevice& microphone, SimulatedDevice& computer_sound, double from, double every, double until)
{
    microphone.click_level = -0.5f;
    computer_sound.click_level = 0.5f;
    int count = 0;
    for (double at = from; at + kClickApart < until - 0.5; at += every, ++count) {
        microphone.click_seconds.push_back(at);
        computer_sound.click_seconds.push_back(at + kClickApart);
    }
    return count;
}

// The largest alignment error among click pairs first .. end, in ms.
double worst_error(const CaptureResult& result, std::size_t first, std::size_t end = SIZE_MAX)
{
    double worst = 0.0;
    for (std::size_t k = first; k < std::min(end, result.click_errors_ms.size()); ++k)
        worst = std::max(worst, std::abs(result.click_errors_ms[k]));
    return worst;
}

// The largest distance of any of the values from the expected one.
double worst_distance(const std::vector<double>& values, double expected)
{
    double worst = 0.0;
    for (const double v : values)
        worst = std::max(worst, std::abs(v - expected));
    return worst;
}

std::span<const float> stretch(const std::vector<float>& v, double from_seconds, double to_seconds)
{
    const auto from = static_cast<std::size_t>(from_seconds * kRate);
    const auto to = std::min(v.size(), static_cast<std::size_t>(to_seconds * kRate));
    return std::span(v).subspan(from, to > from ? to - from : 0);
}

}  // namespace

class TwoStreamMixerTest : public QObject {
    Q_OBJECT
private slots:
    // Two loud tones in phase: the sum is turned down smoothly into [-1, 1], not
    // clipped, and passes unchanged again once they are quiet.
    void limits_loud_sums_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("freq");
        QTest::newRow("0.8 + 0.8 at 440 Hz") << 0.8 << 440.0;
        QTest::newRow("full scale twice at 100 Hz") << 1.0 << 100.0;
        QTest::newRow("0.6 + 0.6 at 3 kHz") << 0.6 << 3000.0;
    }

    void limits_loud_sums()
    {
        QFETCH(double, level);
        QFETCH(double, freq);
        // Quiet, loud, quiet again: 0.25 + 0.25 passes as it is.
        constexpr double kLoudFrom = 1.0;
        constexpr double kLoudTo = 3.0;
        constexpr double kSeconds = 7.5;
        constexpr double kQuietLevel = 0.25;
        std::vector<float> signal = tone(kRate, freq, kSeconds + 1.0, kQuietLevel);
        for (std::size_t i = std::size_t(kLoudFrom * kRate); i < std::size_t(kLoudTo * kRate); ++i)
            signal[i] *= static_cast<float>(level / kQuietLevel);
        SimulatedDevice microphone = device(0.0, 0.0, 0.0);
        SimulatedDevice computer_sound = device(0.0, 0.0, 0.0);
        microphone.signal = signal;
        computer_sound.signal = signal;
        const Mixed mixed = mix(microphone, computer_sound, kSeconds);
        QVERIFY(mixed.output.size() > std::size_t((kSeconds - 0.1) * kRate));
        auto deviation = [&](double from, double to) {
            double worst = 0.0;
            for (std::size_t i = std::size_t(from * kRate); i < std::size_t(to * kRate); ++i)
                worst = std::max(worst, std::abs(double(mixed.output[i]) - 2.0 * signal[i]));
            return worst;
        };

        const auto [lowest_sample, highest_sample] = std::minmax_element(mixed.output.begin(), mixed.output.end());
        QVERIFY2(*lowest_sample >= -1.0f && *highest_sample <= 1.0f,
                 qPrintable(QStringLiteral("%1 .. %2").arg(*lowest_sample).arg(*highest_sample)));
        // Untouched until just before the loud stretch.
        QVERIFY2(deviation(0.0, kLoudFrom - 0.005) < 1e-6, qPrintable(QString::number(deviation(0.0, kLoudFrom - 0.005))));
        // A steady gain over the loud tone, not a clipped top: the peaks reach the
        // threshold and every sample keeps the sum's shape.
        double lowest = 2.0;
        double highest = 0.0;
        float peak = 0.0f;
        for (std::size_t i = std::size_t((kLoudFrom + 0.05) * kRate); i < std::size_t(kLoudTo * kRate); ++i) {
            const double sum = 2.0 * signal[i];
            if (std::abs(sum) < 0.5 * level)
                continue;
            const double gain = mixed.output[i] / sum;
            lowest = std::min(lowest, gain);
            highest = std::max(highest, gain);
            peak = std::max(peak, std::abs(mixed.output[i]));
        }
        QVERIFY2(highest - lowest < 0.03, qPrintable(QStringLiteral("gain %1 .. %2").arg(lowest).arg(highest)));
        QVERIFY2(peak > 0.97f, qPrintable(QString::number(peak)));
        // Recovered: the quiet sum passes unchanged again.
        QVERIFY2(deviation(kLoudTo + 3.0, kSeconds - 0.2) < 1e-6, qPrintable(QString::number(deviation(kLoudTo + 3.0, kSeconds - 0.2))));
    }

    // With the other stream silent, a full-scale stream comes out as it went in.
    void passes_one_stream_unchanged_data()
    {
        QTest::addColumn<int>("stream");  // the one that carries the signal
        QTest::addColumn<double>("other_ppm");
        QTest::addColumn<double>("jitter");
        QTest::addColumn<double>("other_start");
        QTest::addColumn<bool>("other_missing");  // ends before delivering anything
        QTest::addColumn<double>("tolerance");
        QTest::newRow("microphone; computer sound silent, drifting, late") << 0 << 300.0 << 0.02 << 0.05 << false << 0.0;
        QTest::newRow("microphone; computer sound silent, slow, much later") << 0 << -150.0 << 0.005 << 1.0 << false << 0.0;
        QTest::newRow("microphone; computer sound missing") << 0 << 0.0 << 0.02 << 0.0 << true << 0.0;
        QTest::newRow("computer sound; microphone silent, same clock") << 1 << 0.0 << 0.0 << 0.0 << false << 1e-6;
        QTest::newRow("computer sound; microphone silent, same clock, later") << 1 << 0.0 << 0.0 << 0.5 << false << 1e-6;
        QTest::newRow("computer sound; microphone silent, same clock, earlier") << 1 << 0.0 << 0.0 << -0.25 << false << 1e-6;
        QTest::newRow("computer sound; microphone missing") << 1 << 200.0 << 0.02 << 0.0 << true << 1e-6;
    }

    void passes_one_stream_unchanged()
    {
        QFETCH(int, stream);
        QFETCH(double, other_ppm);
        QFETCH(double, jitter);
        QFETCH(double, other_start);
        QFETCH(bool, other_missing);
        QFETCH(double, tolerance);
        constexpr double kSeconds = 3.0;
        SimulatedDevice devices[2];
        devices[stream] = device(0.0, 0.0, jitter);
        devices[stream].signal = noise(kSeconds + 1.0, 7);
        devices[1 - stream] = device(other_start, other_ppm, jitter);
        devices[1 - stream].end_seconds = other_missing ? 0.0 : kSeconds - 0.5;
        const Mixed mixed = mix(devices[0], devices[1], kSeconds);

        QVERIFY(mixed.output.size() > std::size_t((kSeconds - 0.15) * kRate));
        // The output begins with the stream that began first.
        const std::size_t offset = stream == 1 && other_start < 0.0 ? std::size_t(-other_start * kRate) : 0;
        double deviation = 0.0;
        for (std::size_t i = 0; i < std::size_t((kSeconds - 0.6) * kRate); ++i) {
            const float expected = i >= offset ? devices[stream].signal[i - offset] : 0.0f;
            deviation = std::max(deviation, std::abs(double(mixed.output[i]) - expected));
        }
        QVERIFY2(deviation <= tolerance, qPrintable(QString::number(deviation)));
    }

    // When one stream ends, the output goes on at once with the other alone, to its end.
    void carries_on_after_one_stream_ends_data()
    {
        QTest::addColumn<int>("ending");
        QTest::addColumn<double>("drift_ppm");  // the computer sound's
        QTest::addColumn<double>("jitter");
        QTest::newRow("computer sound ends, same clock") << 1 << 0.0 << 0.0;
        QTest::newRow("computer sound ends, drifting, jittery") << 1 << 300.0 << 0.02;
        QTest::newRow("microphone ends, same clock") << 0 << 0.0 << 0.0;
        QTest::newRow("microphone ends, drifting, jittery") << 0 << -300.0 << 0.02;
    }

    void carries_on_after_one_stream_ends()
    {
        QFETCH(int, ending);
        QFETCH(double, drift_ppm);
        QFETCH(double, jitter);
        constexpr double kEnd = 2.0;
        constexpr double kSeconds = 5.0;
        constexpr double kLevel = 0.3;
        const double freq[2] = {300.0, 1000.0};
        SimulatedDevice devices[2] = {device(0.0, 0.0, jitter), device(0.1, drift_ppm, jitter)};
        for (int k = 0; k < 2; ++k)
            devices[k].signal = tone(kRate, freq[k], kSeconds + 1.0, kLevel);
        devices[ending].end_seconds = kEnd;
        const Mixed mixed = mix(devices[0], devices[1], kSeconds);

        // To the end of the longer stream, taken as it came in.
        const double seconds = double(mixed.output.size()) / kRate;
        QVERIFY2(seconds > kSeconds - 0.15 && seconds <= kSeconds + 0.01, qPrintable(QString::number(seconds)));
        QVERIFY2(mixed.result.output_before_finish > (kSeconds - 0.5) * kRate,
                 qPrintable(QString::number(mixed.result.output_before_finish)));
        // After the end, the other stream's tone alone, whole.
        const int other = 1 - ending;
        const std::span<const float> alone = stretch(mixed.output, kEnd + 0.2, seconds - 0.1);
        const double period = kRate / freq[other] / (other == 1 ? 1.0 + drift_ppm * 1e-6 : 1.0);
        const double period_error = worst_distance(crossing_periods(alone), period);
        QVERIFY2(period_error < 0.003 * period, qPrintable(QString::number(period_error)));
        const double level_error = worst_distance(window_rms(alone, kRate / 10), kLevel / std::sqrt(2.0));
        QVERIFY2(level_error < 0.005, qPrintable(QString::number(level_error)));
    }

    // Clicks captured a known time apart land that far apart in the output, whatever
    // the clocks, the jitter and the starts.
    void aligns_what_was_captured_together_data()
    {
        QTest::addColumn<double>("microphone_ppm");  // both against the shared clock
        QTest::addColumn<double>("computer_ppm");
        QTest::addColumn<double>("jitter");
        QTest::addColumn<double>("computer_start");
        QTest::addColumn<double>("minutes");
        QTest::addColumn<bool>("humming");
        QTest::newRow("same clock") << 0.0 << 0.0 << 0.0 << 0.0 << 1.0 << false;
        QTest::newRow("+100 ppm, 20 ms jitter") << 0.0 << 100.0 << 0.02 << 0.0 << 2.0 << false;
        QTest::newRow("-100 ppm, 20 ms jitter, computer sound 150 ms late") << 0.0 << -100.0 << 0.02 << 0.15 << 2.0 << false;
        QTest::newRow("+300 ppm, 5 ms jitter, computer sound 80 ms early") << 0.0 << 300.0 << 0.005 << -0.08 << 2.0 << false;
        QTest::newRow("-300 ppm, both clocks off the shared one") << 120.0 << -180.0 << 0.02 << 0.03 << 2.0 << false;
        QTest::newRow("+300 ppm over a hum") << 0.0 << 300.0 << 0.02 << 0.0 << 2.0 << true;
        QTest::newRow("-300 ppm over a hum, computer sound 200 ms early") << -40.0 << -340.0 << 0.02 << -0.2 << 2.0 << true;
        // An hour of it is in bench_two_stream_mixer.
        QTest::newRow("+300 ppm for ten minutes") << 0.0 << 300.0 << 0.02 << 0.05 << 10.0 << false;
    }

    void aligns_what_was_captured_together()
    {
        QFETCH(double, microphone_ppm);
        QFETCH(double, computer_ppm);
        QFETCH(double, jitter);
        QFETCH(double, computer_start);
        QFETCH(double, minutes);
        QFETCH(bool, humming);
        const double seconds = minutes * 60.0;
        SimulatedDevice microphone = device(0.0, microphone_ppm, jitter);
        SimulatedDevice computer_sound = device(computer_start, computer_ppm, jitter);
        if (humming)
            computer_sound.signal = hum(seconds + 1.0);
        // Every 5 s for the first minute, then every minute.
        const int early = add_clicks(microphone, computer_sound, 5.0, 5.0, std::min(seconds, 60.0));
        const int late = add_clicks(microphone, computer_sound, 120.0, 60.0, seconds);
        const Mixed mixed = mix(microphone, computer_sound, seconds, false);

        QCOMPARE(mixed.result.clicks_found[0], early + late);
        QCOMPARE(mixed.result.clicks_found[1], early + late);
        // While the first capture times are all there is to go by, within 15 ms; from
        // 10 s on, within a few.
        QVERIFY2(worst_error(mixed.result, 0, 1) < 15.0, qPrintable(QString::number(worst_error(mixed.result, 0, 1))));
        QVERIFY2(worst_error(mixed.result, 1) < 5.0, qPrintable(QString::number(worst_error(mixed.result, 1))));
    }

    // A stream that stops delivering for a while and then goes on: what follows is
    // aligned again. A gap of the microphone longer than the computer sound's backlog
    // is shortened to it.
    void stays_aligned_after_a_stall_data()
    {
        QTest::addColumn<int>("stalling");
        QTest::addColumn<double>("stall");
        QTest::addColumn<bool>("loses_samples");
        QTest::addColumn<bool>("humming");
        QTest::addColumn<double>("shortened");
        QTest::newRow("computer sound, 2 s lost") << 1 << 2.0 << true << false << 0.0;
        QTest::newRow("computer sound, 2 s lost, over a hum") << 1 << 2.0 << true << true << 0.0;
        QTest::newRow("computer sound, 2 s delivered late") << 1 << 2.0 << false << false << 0.0;
        QTest::newRow("microphone, 2 s lost") << 0 << 2.0 << true << false << 0.0;
        QTest::newRow("microphone, 2 s lost, over a hum") << 0 << 2.0 << true << true << 0.0;
        QTest::newRow("microphone, 2 s delivered late") << 0 << 2.0 << false << false << 0.0;
        QTest::newRow("microphone, 30 s lost") << 0 << 30.0 << true << false << 30.0 - TwoStreamMixer::MAX_BACKLOG_SECONDS;
    }

    void stays_aligned_after_a_stall()
    {
        QFETCH(int, stalling);
        QFETCH(double, stall);
        QFETCH(bool, loses_samples);
        QFETCH(bool, humming);
        QFETCH(double, shortened);
        constexpr double kStallAt = 12.3;
        const double resumed = kStallAt + stall;
        const double seconds = resumed + 30.0;
        SimulatedDevice devices[2] = {device(0.0, 0.0, 0.02), device(0.04, 200.0, 0.02)};
        devices[stalling].stall_at_seconds = kStallAt;
        devices[stalling].stall_seconds = stall;
        devices[stalling].stall_loses_samples = loses_samples;
        if (humming)
            devices[1].signal = hum(seconds + 1.0);
        // Two click pairs before the stall, one 0.7 s after it, then every 5 s.
        const int clicks = add_clicks(devices[0], devices[1], 5.0, 5.0, kStallAt)
                           + add_clicks(devices[0], devices[1], resumed + 0.7, 5.0, seconds);
        const Mixed mixed = mix(devices[0], devices[1], seconds, false);

        QCOMPARE(mixed.result.clicks_found[0], clicks);
        QCOMPARE(mixed.result.clicks_found[1], clicks);
        QVERIFY2(worst_error(mixed.result, 1, 2) < 5.0, qPrintable(QString::number(worst_error(mixed.result, 1, 2))));
        QVERIFY2(worst_error(mixed.result, 2, 3) < 25.0, qPrintable(QString::number(worst_error(mixed.result, 2, 3))));
        // The error left by the stall closes slowly, so that the pitch hardly moves.
        QVERIFY2(worst_error(mixed.result, 3, 4) < 10.0, qPrintable(QString::number(worst_error(mixed.result, 3, 4))));
        QVERIFY2(worst_error(mixed.result, 4) < 5.0, qPrintable(QString::number(worst_error(mixed.result, 4))));
        const double length = double(mixed.result.output_samples) / kRate;
        QVERIFY2(std::abs(length - (seconds - shortened)) < 0.2, qPrintable(QString::number(length)));
    }

    // After three minutes, whatever the jitter has left of it.
    void measures_drift_data()
    {
        QTest::addColumn<double>("microphone_ppm");
        QTest::addColumn<double>("computer_ppm");
        QTest::addColumn<double>("jitter");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("same clock") << 0.0 << 0.0 << 0.0 << 0.01;
        QTest::newRow("+100 ppm, 20 ms jitter") << 0.0 << 100.0 << 0.02 << 15.0;
        QTest::newRow("+300 ppm, both off the shared clock, 20 ms jitter") << -50.0 << 250.0 << 0.02 << 15.0;
        QTest::newRow("-300 ppm, 5 ms jitter") << 0.0 << -300.0 << 0.005 << 5.0;
    }

    void measures_drift()
    {
        QFETCH(double, microphone_ppm);
        QFETCH(double, computer_ppm);
        QFETCH(double, jitter);
        QFETCH(double, tolerance);
        const Mixed mixed = mix(device(0.0, microphone_ppm, jitter), device(0.0, computer_ppm, jitter), 180.0, false);
        const double expected = ((1.0 + computer_ppm * 1e-6) / (1.0 + microphone_ppm * 1e-6) - 1.0) * 1e6;
        QVERIFY2(std::abs(mixed.result.drift_ppm - expected) < tolerance,
                 qPrintable(QStringLiteral("%1 ppm, expected %2").arg(mixed.result.drift_ppm).arg(expected)));
    }

    // The computer sound resampled through drift, jitter and steering: its tone stays
    // clean, no step in its period or level anywhere.
    void resamples_without_clicks_data()
    {
        QTest::addColumn<double>("drift_ppm");
        QTest::addColumn<double>("jitter");
        QTest::addColumn<double>("start");
        QTest::newRow("+300 ppm, 20 ms jitter") << 300.0 << 0.02 << 0.0;
        QTest::newRow("-300 ppm, 20 ms jitter, 70 ms early") << -300.0 << 0.02 << -0.07;
        QTest::newRow("+50 ppm, 2 ms jitter, 30 ms late") << 50.0 << 0.002 << 0.03;
    }

    void resamples_without_clicks()
    {
        QFETCH(double, drift_ppm);
        QFETCH(double, jitter);
        QFETCH(double, start);
        constexpr double kSeconds = 40.0;
        constexpr double kLevel = 0.5;
        constexpr double kFreq = 500.0;
        SimulatedDevice computer_sound = device(start, drift_ppm, jitter);
        computer_sound.signal = tone(kRate, kFreq, kSeconds + 1.0, kLevel);
        const Mixed mixed = mix(device(0.0, 0.0, jitter), computer_sound, kSeconds);

        const std::span<const float> steady = stretch(mixed.output, 0.5, kSeconds - 0.5);
        const double period = kRate / kFreq / (1.0 + drift_ppm * 1e-6);
        const double period_error = worst_distance(crossing_periods(steady), period);
        QVERIFY2(period_error < 0.003 * period, qPrintable(QString::number(period_error)));
        const double level_error = worst_distance(window_rms(steady, kRate / 50), kLevel / std::sqrt(2.0));
        QVERIFY2(level_error < 0.002, qPrintable(QString::number(level_error)));
    }

    // Output follows the microphone and waits for the computer sound only so long.
    void waits_for_the_computer_sound_only_so_long_data()
    {
        QTest::addColumn<int>("quiet");  // the stream that stops delivering after 1 s
        QTest::addColumn<bool>("ends");
        QTest::addColumn<int>("lag_bound");  // output behind the microphone, in samples
        const int limiter = 32;
        const int taps_ahead = 8;
        const int block = 320;
        const int wait = int(TwoStreamMixer::MAX_WAIT_SECONDS * kRate);
        QTest::newRow("computer sound stalls") << 1 << false << wait + block + limiter;
        QTest::newRow("computer sound ends") << 1 << true << block + taps_ahead + limiter;
        QTest::newRow("microphone stalls") << 0 << false << block + taps_ahead + limiter;
    }

    void waits_for_the_computer_sound_only_so_long()
    {
        QFETCH(int, quiet);
        QFETCH(bool, ends);
        QFETCH(int, lag_bound);
        constexpr std::size_t kBlock = 320;
        const std::vector<float> block(kBlock, 0.1f);
        TwoStreamMixer mixer;
        std::vector<float> out;
        std::int64_t pushed[2] = {0, 0};
        std::int64_t worst_lag = 0;
        for (int step = 0; step < 150; ++step) {
            const double captured_at = 100.0 + double((step + 1) * kBlock - 1) / kRate;
            for (int stream = 0; stream < 2; ++stream) {
                if (stream == quiet && step == 50 && ends)
                    mixer.end(stream);
                if (stream == quiet && step >= 50)
                    continue;
                mixer.push(stream, block, captured_at);
                pushed[stream] += kBlock;
                mixer.take(out);
                QVERIFY(std::int64_t(out.size()) <= pushed[0]);
                if (step >= 10)
                    worst_lag = std::max(worst_lag, pushed[0] - std::int64_t(out.size()));
            }
        }
        QVERIFY2(worst_lag <= lag_bound, qPrintable(QString::number(worst_lag)));
        mixer.finish(out);
        QVERIFY(std::abs(std::int64_t(out.size()) - std::max(pushed[0], pushed[1])) <= 1);
    }
};

QTEST_GUILESS_MAIN(TwoStreamMixerTest)
#include "test_two_stream_mixer.moc"
