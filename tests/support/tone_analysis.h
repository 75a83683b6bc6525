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

// The amplitude of the `freq` component of `signal` (Goertzel), about 0.5 for a
// tone of amplitude 0.5 whatever else is mixed in at other pitches.
double tone_amplitude(std::span<const float> signal, int rate, double freq);

// About where the `freq` component starts: the middle of the first 20 ms window (in
// 5 ms steps) in which it reaches `threshold`, in seconds from the start of
// `signal`; negative when never. Half the tone's amplitude finds its start within 5 ms.
double tone_onset_seconds(std::span<const float> signal, int rate, double freq, double threshold);

// Root mean square of each `window`-sample stretch.
std::vector<double> window_rms(std::span<const float> signal, std::size_t window);

}  // namespace ambrel::test
