/*
 * Makes sine tones, turns PCM bytes into floats and measures float signals, through free functions
 * that share no state. The deviation check rebuilds the tone by the same formula that generates
 * it, so both need the same rate, frequency, amplitude and phase. The onset search slides the
 * single-frequency amplitude measurement along the signal.
 */
#include "support/tone_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace ambrel::test {

std::vector<float> tone(int rate, double freq, double seconds, double amplitude, double phase)
{
    std::vector<float> out(static_cast<std::size_t>(std::llround(rate * seconds)));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * freq * double(i) / rate + phase));
    return out;
}

std::vector<float> int16_samples(const QByteArray& pcm)
{
    // An odd trailing byte is dropped.
    std::vector<float> out(static_cast<std::size_t>(pcm.size() / 2));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto lo = static_cast<unsigned char>(pcm[qsizetype(2 * i)]);
        const auto hi = static_cast<unsigned char>(pcm[qsizetype(2 * i + 1)]);
        // Unsigned bytes keep the low one from sign-extending over the high one: 00 80 becomes
        // 0x8000, then -32768, then -1.0.
        out[i] = static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)))) / 32768.0f;
    }
    return out;
}

double max_deviation_from_tone(std::span<const float> signal, int rate, double freq, double amplitude,
                               double phase, std::size_t margin)
{
    double worst = 0.0;
    // Adding the margin to i avoids unsigned wrap-around when the signal is shorter than the
    // margin; with nothing to compare, the result is 0.
    for (std::size_t i = margin; i + margin < signal.size(); ++i) {
        const double expected = amplitude * std::sin(2.0 * std::numbers::pi * freq * double(i) / rate + phase);
        worst = std::max(worst, std::abs(double(signal[i]) - expected));
    }
    return worst;
}

std::vector<double> crossing_periods(std::span<const float> signal)
{
    std::vector<double> crossings;
    for (std::size_t i = 1; i < signal.size(); ++i) {
        const double a = signal[i - 1];
        const double b = signal[i];
        // With a below zero and b not, a - b is never zero. For a = -1 and b = 3 the crossing lies
        // 0.25 samples after a.
        if (a < 0.0 && b >= 0.0)
            crossings.push_back(double(i - 1) + a / (a - b));
    }
    std::vector<double> periods;
    for (std::size_t i = 1; i < crossings.size(); ++i)
        periods.push_back(crossings[i] - crossings[i - 1]);
    return periods;
}

std::vector<double> window_rms(std::span<const float> signal, std::size_t window)
{
    std::vector<double> out;
    // The window must be above 0, being the step too. A partial last window is left out: 10
    // samples with window 4 give two values.
    for (std::size_t start = 0; start + window <= signal.size(); start += window) {
        double sum = 0.0;
        for (std::size_t i = start; i < start + window; ++i)
            sum += double(signal[i]) * signal[i];
        out.push_back(std::sqrt(sum / double(window)));
    }
    return out;
}

double tone_amplitude(std::span<const float> signal, int rate, double freq)
{
    if (signal.empty())
        return 0.0;
    const double w = 2.0 * std::numbers::pi * freq / rate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (const float x : signal) {
        const double s0 = double(x) + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Squared magnitude at freq; rounding can push it just below zero, hence the clamp before the
    // root. A sine of amplitude A over N samples has magnitude near A * N / 2, which the 2 / N
    // scaling undoes.
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * std::sqrt(std::max(0.0, power)) / double(signal.size());
}

double tone_onset_seconds(std::span<const float> signal, int rate, double freq, double threshold)
{
    // At 16 kHz this is 320 samples, stepped by 80, so the earliest onset reported is 0.01 s.
    // Rates under 200 would make the step 0.
    const std::size_t window = std::size_t(rate / 50);
    const std::size_t step = std::size_t(rate / 200);
    for (std::size_t start = 0; start + window <= signal.size(); start += step) {
        if (tone_amplitude(signal.subspan(start, window), rate, freq) >= threshold)
            return double(start + window / 2) / rate;
    }
    return -1.0;
}

}  // namespace ambrel::test
