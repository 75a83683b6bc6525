#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ambrel {

// Keeps a signal inside [-threshold, threshold] without clipping it. Below the
// threshold the gain is exactly 1 and samples pass bit for bit. A louder sample gets
// the gain that brings it to the threshold; the gain falls towards it over the
// `lookahead` samples before (fast attack, no step at the peak), holds while louder
// samples follow, and then recovers with the `release` time constant.
//
// Streaming: the output lags the input by lookahead() samples; finish() flushes them.
// Output sample n always belongs to input sample n.
class PeakLimiter {
public:
    PeakLimiter(int rate, float threshold, double lookahead_seconds, double release_seconds);

    int lookahead() const { return lookahead_; }

    // Appends the output of every input sample whose look-ahead is complete.
    void process(std::span<const float> in, std::vector<float>& out);
    // Appends the rest, as if silence followed; the limiter is then ready for a new signal.
    void finish(std::vector<float>& out);

private:
    struct Floor {
        std::int64_t index;
        double gain;
    };

    float threshold_;
    int lookahead_;
    double release_step_;  // fraction of the way back to 1 per sample
    std::int64_t count_ = 0;
    // The last lookahead + 1 inputs and envelope gains, by index modulo their size.
    std::vector<float> delay_;
    std::vector<double> envelope_;
    double envelope_sum_;
    int reduced_ = 0;  // envelope gains below 1 among them
    double gain_ = 1.0;  // the envelope's latest gain
    // The smallest gains the inputs of the look-ahead window need, increasing, each
    // with the index of the input that needs it (a monotonic queue, ring-stored).
    std::vector<Floor> floors_;
    std::size_t floors_head_ = 0;
    std::size_t floors_size_ = 0;

    // Takes input sample count_ and returns output sample count_ - lookahead_.
    float _step(float sample);
    void _reset();
};

}  // namespace ambrel
