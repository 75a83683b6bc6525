/*
 * Simulates two capture devices as a single-threaded queue of events ordered by simulated arrival
 * time, and measures what the mixer makes of them. Each device plans one block ahead; the loop
 * takes the earlier one, pushes it or ends the stream, drains the mixer, and only then plans that
 * device's next block. Drained output goes through a click scanner and on to the caller's
 * callback. After the last event the mixer is finished, and the clicks found are paired by order
 * to give alignment errors. Simulated time never waits on the real clock, which serves only to
 * time the work.
 */
#include "support/capture_simulation.h"

#include "audio/audio_format.h"
#include "audio/two_stream_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <chrono>
#include <random>

namespace ambrel::test {

namespace {

// The steady clock, as the thread's own CPU clock costs a system call each reading,
// which over an hour's blocks would be most of what it measures.
double clock_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One device's next block, planned ahead so the two devices' blocks can be taken
// in the order they arrive.
struct DeviceRun {
    // Points into the simulation's own device array, which outlives the run.
    const SimulatedDevice* device = nullptr;
    double rate = SAMPLE_RATE;
    std::vector<std::int64_t> clicks;  // sample indices
    // Only moves forward, so blocks must be asked for in increasing order.
    std::size_t next_click = 0;
    std::int64_t next = 0;  // the first sample of the block after this one
    std::int64_t block_first = 0;
    std::int64_t block_size = 0;
    double captured_at = 0.0;
    double arrival = 0.0;
    bool lost = false;
    bool ending = false;  // the next event is the device's end
    bool done = false;

    // Converts a sample index on the device's own clock to true time. At 100 ppm the rate is
    // 1.0001 times nominal, so an hour yields 0.36 s worth of extra samples.
    double true_time(std::int64_t index) const { return device->start_seconds + static_cast<double>(index) / rate; }

    // Draws the next block's size and works out when it was captured and when it arrives. The
    // position advances even for a block that will be lost, so later samples keep their true
    // times.
    void plan(std::mt19937& rng)
    {
        const SimulatedDevice& d = *device;
        std::uniform_int_distribution<std::int64_t> size(std::llround(d.min_block_seconds * SAMPLE_RATE),
                                                         std::llround(d.max_block_seconds * SAMPLE_RATE));
        block_first = next;
        block_size = size(rng);
        next += block_size;
        const double last_at = true_time(next - 1);
        const double previous_arrival = arrival;
        // A block that would run past the device's end is dropped whole and replaced by the end
        // event, which cannot come before the previous block's arrival.
        if (last_at > d.end_seconds) {
            ending = true;
            arrival = std::max(previous_arrival, d.end_seconds + d.latency_seconds);
            return;
        }
        double jitter = 0.0;
        if (d.jitter_seconds > 0.0)
            jitter = std::uniform_real_distribution<double>(-d.jitter_seconds, d.jitter_seconds)(rng);
        // The capture time belongs to the block's last sample, not its first.
        captured_at = last_at + jitter;
        double arrives = captured_at + d.latency_seconds;
        const bool stalled = last_at >= d.stall_at_seconds && last_at < d.stall_at_seconds + d.stall_seconds;
        lost = stalled && d.stall_loses_samples;
        // Held-back blocks all arrive when the stall ends. With a stall at 2 s lasting 0.5 s and
        // 0.02 s latency, a block ending at 2.2 s arrives at 2.52 s.
        if (stalled && !lost)
            arrives = std::max(arrives, d.stall_at_seconds + d.stall_seconds + d.latency_seconds);
        // A device delivers in order, whatever the jitter.
        arrival = std::max(arrives, previous_arrival);
    }

    // The block's samples: the signal, silence after it, and the clicks inside it.
    std::span<const float> block(std::vector<float>& scratch, const std::vector<float>& zeros)
    {
        const SimulatedDevice& d = *device;
        const std::int64_t end = block_first + block_size;
        // Passes over clicks from before the device started, whose indices are negative, and those
        // in lost blocks, for which this method was never called.
        while (next_click < clicks.size() && clicks[next_click] < block_first)
            ++next_click;
        const bool has_click = next_click < clicks.size() && clicks[next_click] < end;
        const auto signal_size = static_cast<std::int64_t>(d.signal.size());
        if (!has_click && (block_first >= signal_size && !d.repeat_signal))
            return std::span(zeros).first(static_cast<std::size_t>(block_size));
        scratch.assign(static_cast<std::size_t>(block_size), 0.0f);
        if (d.repeat_signal && signal_size > 0) {
            for (std::int64_t i = block_first; i < end; ++i)
                scratch[static_cast<std::size_t>(i - block_first)] = d.signal[static_cast<std::size_t>(i % signal_size)];
        } else {
            for (std::int64_t i = block_first; i < std::min(end, signal_size); ++i)
                scratch[static_cast<std::size_t>(i - block_first)] = d.signal[static_cast<std::size_t>(i)];
        }
        for (; next_click < clicks.size() && clicks[next_click] < end; ++next_click)
            scratch[static_cast<std::size_t>(clicks[next_click] - block_first)] += d.click_level;
        return scratch;
    }
};

// Finds clicks in the output as clusters of loud samples, each at its loudest sample.
struct ClickScanner {
    std::vector<std::int64_t> found[2];
    float microphone_sign = -1.0f;
    std::int64_t index = 0;
    std::int64_t last_loud = -1000;
    std::int64_t peak_index = 0;
    float peak_value = 0.0f;
    bool open = false;

    void scan(std::span<const float> samples, const std::vector<float>& zeros, float& peak)
    {
        // Most of an hour is silence, passed over at memcmp's speed.
        if (samples.empty())
            return;
        // The comparison is by bytes, so a negative zero merely takes the slower path below with
        // the same result. The index must still advance, or later clicks would be placed too
        // early.
        if (samples.size() <= zeros.size() && std::memcmp(samples.data(), zeros.data(), samples.size_bytes()) == 0) {
            index += static_cast<std::int64_t>(samples.size());
            return;
        }
        constexpr float kLoud = 0.05f;
        constexpr std::int64_t kApart = 24;
        for (const float v : samples) {
            peak = std::max(peak, std::abs(v));
            if (std::abs(v) > kLoud) {
                // A gap of exactly 24 samples stays in the cluster. Loud samples at 100, 110 and
                // 135 make two clicks, since 135 is 25 after 110.
                if (open && index - last_loud > kApart)
                    close();
                if (!open || std::abs(v) > std::abs(peak_value)) {
                    peak_index = index;
                    peak_value = v;
                }
                open = true;
                last_loud = index;
            }
            ++index;
        }
    }

    // Files the open cluster by the sign of its peak: the microphone's sign goes to list 0, the
    // other to list 1. It must also be called after the last output, since a cluster otherwise
    // closes only when a later loud sample arrives.
    void close()
    {
        if (open)
            found[(peak_value > 0.0f) == (microphone_sign > 0.0f) ? 0 : 1].push_back(peak_index);
        open = false;
    }
};

}  // namespace

CaptureSimulation::CaptureSimulation(SimulatedDevice microphone, SimulatedDevice computer_sound, unsigned seed)
    : devices_{std::move(microphone), std::move(computer_sound)}, seed_(seed)
{
}

CaptureResult CaptureSimulation::run(TwoStreamMixer& mixer, double seconds,
                                     const std::function<void(std::span<const float>)>& on_output)
{
    // Both devices draw from this one generator, created afresh for each run, so the order of plan
    // calls is part of what a seed reproduces.
    std::mt19937 rng(seed_);
    DeviceRun runs[2];
    for (int k = 0; k < 2; ++k) {
        DeviceRun& run = runs[k];
        run.device = &devices_[k];
        run.rate = SAMPLE_RATE * (1.0 + devices_[k].drift_ppm * 1e-6);
        // Lets the first block arrive at any time, as plan never lets an arrival precede the one
        // before.
        run.arrival = -std::numeric_limits<double>::infinity();
        for (const double at : devices_[k].click_seconds)
            run.clicks.push_back(std::llround((at - devices_[k].start_seconds) * run.rate));
        run.plan(rng);
    }

    CaptureResult result;
    ClickScanner scanner;
    scanner.microphone_sign = devices_[0].click_level;
    // Silent blocks come from here, and silent output is compared against it.
    const double longest_block = std::max(devices_[0].max_block_seconds, devices_[1].max_block_seconds);
    // Sized for the longest block either device can draw and at least one second, because block
    // takes its silent span from here without a length check.
    std::vector<float> zeros(static_cast<std::size_t>(std::ceil(std::max(longest_block, 1.0) * SAMPLE_RATE)) + 1);
    std::vector<float> scratch;
    std::vector<float> output;
    // The callback also runs when nothing was drained, and its span is valid only during the call,
    // as the buffer is cleared right after.
    auto deliver = [&] {
        result.output_samples += static_cast<std::int64_t>(output.size());
        scanner.scan(output, zeros, result.peak);
        if (on_output)
            on_output(output);
        output.clear();
    };

    while (true) {
        DeviceRun* run = nullptr;
        for (DeviceRun& candidate : runs) {
            // The strict comparison gives the microphone the turn when both arrivals are equal.
            if (!candidate.done && (!run || candidate.arrival < run->arrival))
                run = &candidate;
        }
        if (!run || run->arrival > seconds)
            break;
        const int stream = run == &runs[0] ? 0 : 1;
        const double started = clock_seconds();
        if (run->ending) {
            mixer.end(stream);
            run->done = true;
        } else if (!run->lost) {
            // A lost block skips the push but still counts as an event: output is taken and the
            // next block planned.
            mixer.push(stream, run->block(scratch, zeros), run->captured_at);
        }
        mixer.take(output);
        result.mixer_seconds += clock_seconds() - started;
        deliver();
        if (!run->done)
            run->plan(rng);
    }
    result.drift_ppm = mixer.drift_ppm();
    result.output_before_finish = result.output_samples;
    const double started = clock_seconds();
    mixer.finish(output);
    result.mixer_seconds += clock_seconds() - started;
    deliver();
    scanner.close();

    // The k-th clicks of the two devices, captured apart by their true times, should
    // land that far apart in the output, which runs on the microphone's clock.
    result.clicks_found[0] = static_cast<int>(scanner.found[0].size());
    result.clicks_found[1] = static_cast<int>(scanner.found[1].size());
    // Bounded by all four lists, so a missed or extra click cannot index past an end.
    const std::size_t pairs = std::min({scanner.found[0].size(), scanner.found[1].size(), runs[0].clicks.size(),
                                        runs[1].clicks.size()});
    for (std::size_t k = 0; k < pairs; ++k) {
        // Uses the rounded sample positions rather than the requested click times, so rounding to
        // a sample does not count as error.
        const double apart = runs[1].true_time(runs[1].clicks[k]) - runs[0].true_time(runs[0].clicks[k]);
        const auto landed = static_cast<double>(scanner.found[1][k] - scanner.found[0][k]);
        // Positive when the computer sound landed late. Without drift, clicks captured 0.1 s apart
        // that land 0.101 s apart give 1 ms.
        result.click_errors_ms.push_back((landed - apart * runs[0].rate) * 1000.0 / SAMPLE_RATE);
    }
    return result;
}

}  // namespace ambrel::test
