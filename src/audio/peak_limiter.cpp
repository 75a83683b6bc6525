#include "audio/peak_limiter.h"

#include <algorithm>
#include <cmath>

namespace ambrel {

namespace {

// A recovering gain this close to 1 becomes 1, so that the signal passes bit for bit
// again; the step is far below hearing.
constexpr double kGainSnap = 1e-5;

}  // namespace

PeakLimiter::PeakLimiter(int rate, float threshold, double lookahead_seconds, double release_seconds)
    : threshold_(threshold),
      lookahead_(std::max(0, static_cast<int>(std::lround(lookahead_seconds * rate)))),
      release_step_(1.0 - std::exp(-1.0 / (release_seconds * rate)))
{
    _reset();
}

void PeakLimiter::_reset()
{
    const auto window = static_cast<std::size_t>(lookahead_) + 1;
    count_ = 0;
    delay_.assign(window, 0.0f);
    envelope_.assign(window, 1.0);
    envelope_sum_ = static_cast<double>(window);
    reduced_ = 0;
    gain_ = 1.0;
    floors_.assign(window, Floor{0, 1.0});
    floors_head_ = 0;
    floors_size_ = 0;
}

float PeakLimiter::_step(float sample)
{
    const std::int64_t i = count_++;
    const std::size_t window = delay_.size();

    // The smallest gain that inputs i - lookahead .. i need: every output sample in
    // that window must already be at or below it, so that the ramp reaches the peak.
    auto floor_at = [&](std::size_t k) -> Floor& { return floors_[(floors_head_ + k) % window]; };
    if (floors_size_ > 0 && floor_at(0).index < i - lookahead_) {
        floors_head_ = (floors_head_ + 1) % window;
        --floors_size_;
    }
    const float level = std::abs(sample);
    if (level > threshold_) {
        const double need = threshold_ / level;
        while (floors_size_ > 0 && floor_at(floors_size_ - 1).gain >= need)
            --floors_size_;
        floor_at(floors_size_++) = Floor{i, need};
    }
    const double floor = floors_size_ > 0 ? floor_at(0).gain : 1.0;

    double gain = gain_ + (1.0 - gain_) * release_step_;
    if (1.0 - gain < kGainSnap)
        gain = 1.0;
    gain = std::min(gain, floor);
    gain_ = gain;

    // The output gain is the envelope's mean over the next lookahead + 1 samples: a
    // smooth ramp, and never above the floor any of them saw, which includes this
    // output sample's own need.
    const std::size_t slot = static_cast<std::size_t>(i) % window;
    const double old = envelope_[slot];
    reduced_ += (gain < 1.0) - (old < 1.0);
    envelope_sum_ += gain - old;
    envelope_[slot] = gain;
    delay_[slot] = sample;
    const float delayed = delay_[(slot + 1) % window];
    if (reduced_ == 0) {
        envelope_sum_ = static_cast<double>(window);
        return delayed;
    }
    const auto limited = static_cast<float>(delayed * (envelope_sum_ / static_cast<double>(window)));
    // The mean may round a hair above the floor.
    return std::clamp(limited, -threshold_, threshold_);
}

void PeakLimiter::process(std::span<const float> in, std::vector<float>& out)
{
    for (const float sample : in) {
        const float limited = _step(sample);
        if (count_ > lookahead_)
            out.push_back(limited);
    }
}

void PeakLimiter::finish(std::vector<float>& out)
{
    const std::int64_t total = count_;
    for (int k = 0; k < lookahead_; ++k) {
        const float limited = _step(0.0f);
        const std::int64_t index = count_ - 1 - lookahead_;
        if (index >= 0 && index < total)
            out.push_back(limited);
    }
    _reset();
}

}  // namespace ambrel
