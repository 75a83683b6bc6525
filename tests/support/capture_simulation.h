#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

namespace ambrel {
class TwoStreamMixer;
}

// Two capture devices on one true timeline feeding a TwoStreamMixer as the recorder
// would: each with its own clock rate, start, blocks of 10 to 50 ms, capture times
// off by jitter, and optionally a stall or an early end. The output is searched for
// one-sample clicks placed at known true times, which is how alignment is measured.
namespace ambrel::test {

struct SimulatedDevice {
    double start_seconds = 0.0;  // true time of its first sample
    double drift_ppm = 0.0;      // its rate against true time
    double jitter_seconds = 0.0;  // capture times off by up to this either way
    double latency_seconds = 0.02;
    double min_block_seconds = 0.01;
    double max_block_seconds = 0.05;
    double end_seconds = std::numeric_limits<double>::infinity();  // true time it ends
    // Nothing arrives from stall_at_seconds for stall_seconds; the samples captured
    // meanwhile are lost, or, when not, delivered at once when the stall ends.
    double stall_at_seconds = std::numeric_limits<double>::infinity();
    double stall_seconds = 0.0;
    bool stall_loses_samples = true;
    std::vector<float> signal;         // its first samples; silence after
    bool repeat_signal = false;        // or the signal over and over
    std::vector<double> click_seconds;  // true times of one-sample clicks
    float click_level = 0.5f;
};

struct CaptureResult {
    std::int64_t output_samples = 0;
    std::int64_t output_before_finish = 0;  // taken while the devices ran
    // Per click pair found (the microphone's click at the k-th click time and the
    // computer sound's click at its own k-th), how far apart they landed in the
    // output against how far apart they were captured, in ms.
    std::vector<double> click_errors_ms;
    int clicks_found[2] = {0, 0};
    double drift_ppm = 0.0;  // the mixer's estimate at the end
    float peak = 0.0f;
    double mixer_seconds = 0.0;  // time spent inside the mixer's calls
};

class CaptureSimulation {
public:
    CaptureSimulation(SimulatedDevice microphone, SimulatedDevice computer_sound, unsigned seed = 1);

    // Runs `seconds` of true time, taking output after every block, then finishes.
    // `on_output` sees the output in order. The microphone's clicks should be of one
    // sign and the computer sound's of the other, at least 20 ms apart.
    CaptureResult run(TwoStreamMixer& mixer, double seconds,
                      const std::function<void(std::span<const float>)>& on_output = {});

private:
    SimulatedDevice devices_[2];
    unsigned seed_;
};

}  // namespace ambrel::test
