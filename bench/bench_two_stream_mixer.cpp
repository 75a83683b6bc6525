// The microphone and the computer's sound mixed over a simulated one-hour meeting:
// for several clock drifts, with blocks of 10 to 50 ms whose capture times are off
// by up to 20 ms either way, the drift the mixer measures, how far apart clicks
// captured at known moments land in the output (its alignment error), and the
// time the mixer takes per hour of audio.
//
// bench_two_stream_mixer [MINUTES]   (60 by default)
#include "bench_support.h"
#include "audio/two_stream_mixer.h"
#include "support/capture_simulation.h"
#include "support/tone_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace ambrel;
using namespace ambrel::test;

namespace {

// The microphone's clock against the shared one; the computer's sound runs at the
// drift under test against the microphone.
constexpr double kMicrophonePpm = -20.0;
constexpr double kClickEverySeconds = 10.0;
constexpr double kClickApartSeconds = 0.25;

struct Errors {
    double worst_ms = 0.0;
    double worst_after_first_minute_ms = 0.0;
    double mean_ms = 0.0;
};

Errors summarise(const std::vector<double>& errors_ms)
{
    Errors e;
    for (std::size_t k = 0; k < errors_ms.size(); ++k) {
        const double error = std::abs(errors_ms[k]);
        e.worst_ms = std::max(e.worst_ms, error);
        if (static_cast<double>(k + 1) * kClickEverySeconds > 60.0)
            e.worst_after_first_minute_ms = std::max(e.worst_after_first_minute_ms, error);
        e.mean_ms += error / static_cast<double>(errors_ms.size());
    }
    return e;
}

void run(double drift_ppm, double minutes, bool humming)
{
    const double seconds = minutes * 60.0;
    SimulatedDevice microphone;
    microphone.drift_ppm = kMicrophonePpm;
    microphone.jitter_seconds = 0.02;
    microphone.click_level = -0.5f;
    SimulatedDevice computer_sound;
    computer_sound.start_seconds = 0.137;
    computer_sound.latency_seconds = 0.045;
    computer_sound.drift_ppm = ((1.0 + drift_ppm * 1e-6) * (1.0 + kMicrophonePpm * 1e-6) - 1.0) * 1e6;
    computer_sound.jitter_seconds = 0.02;
    if (humming) {
        // Never silent, so the position is only ever steered.
        computer_sound.signal = tone(SAMPLE_RATE, 100.0, 1.0, 0.01);
        computer_sound.repeat_signal = true;
    }
    for (double at = kClickEverySeconds; at < seconds - 1.0; at += kClickEverySeconds) {
        microphone.click_seconds.push_back(at);
        computer_sound.click_seconds.push_back(at + kClickApartSeconds);
    }

    TwoStreamMixer mixer;
    CaptureSimulation simulation(microphone, computer_sound, 7);
    const CaptureResult result = simulation.run(mixer, seconds);
    const Errors errors = summarise(result.click_errors_ms);
    const double audio_seconds = static_cast<double>(result.output_samples) / SAMPLE_RATE;
    const double per_hour = result.mixer_seconds * 3600.0 / audio_seconds;

    std::printf("drift %+.0f ppm, computer sound %s: measured %+.2f ppm\n", drift_ppm,
                humming ? "humming" : "silent between clicks", result.drift_ppm);
    std::printf("  alignment over %zu click pairs: worst %.2f ms, worst after the first minute %.2f ms, mean %.2f ms\n",
                result.click_errors_ms.size(), errors.worst_ms, errors.worst_after_first_minute_ms, errors.mean_ms);
    std::printf("  mixer %.2f s per hour of audio inside its calls, one core (%.3f%% of real time); output %.1f min\n",
                per_hour, 100.0 * per_hour / 3600.0, audio_seconds / 60.0);
}

}  // namespace

int main(int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    std::printf("%.0f min simulated per drift; blocks of 10-50 ms, capture times off by up to +-20 ms\n", minutes);
    for (const bool humming : {false, true}) {
        for (const double drift : {0.0, 50.0, 200.0, -200.0})
            run(drift, minutes, humming);
    }
    std::printf("peak memory %.1f MB\n", ambrel::bench::peak_memory_mb());
    return 0;
}
