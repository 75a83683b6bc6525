#pragma once

#include <QByteArray>
#include <span>
#include <vector>

// Sine tones for audio-path tests and the measurements that show a tone came
// through whole: its pitch, and no gap, dent or jump anywhere along it.
namespace ambrel::test {

// `seconds` of amplitude * sin(2 pi freq t + phase) at `rate`.
std::vector<float> tone(int rate, double freq, double seconds, double amplitude = 0.5, double phase = 0.0);

// Little-endian 16-bit PCM / 32768.
std::vector<float> int16_samples(const QByteArray& pcm);

// The largest distance between the signal and the tone it should be, between
// `margin` samples from either end.
double max_deviation_from_tone(std::span<const float> signal, int rate, double freq, double amplitude,
                               double phase, std::size_t margin);

// Lengths in samples between successive upward zero crossings (interpolated), the
// ones of a clean tone all rate / freq; a dropout or a jump makes one stand out.
std::vector<double> crossing_periods(std::span<const float> signal);

// Root mean square of each `window`-sample stretch.
std::vector<double> window_rms(std::span<const float> signal, std::size_t window);

}  // namespace ambrel::test
