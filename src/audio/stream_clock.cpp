#include "audio/stream_clock.h"

#include <algorithm>
#include <cmath>

namespace ambrel {

namespace {

// The nominal rate's weight as a prior on the slope, (jitter / drift)^2 for a typical
// 10 ms and 300 ppm: with a pair every 30 ms the pairs outweigh it after about 7 s.
constexpr double kNominalSlopeWeight = (0.01 / 300e-6) * (0.01 / 300e-6);

}  // namespace

StreamClock::StreamClock(int rate) : rate_(rate), prior_weight_(kNominalSlopeWeight) {}

double StreamClock::drift() const
{
    return (sxu_ + prior_weight_ * prior_slope_) / (sxx_ + prior_weight_);
}

double StreamClock::time_at(double index) const
{
    const double x = index / rate_;
    return x + mean_u_ + drift() * (x - mean_x_);
}

double StreamClock::index_at(double time) const
{
    const double s = drift();
    return (time - mean_u_ + s * mean_x_) / (1.0 + s) * rate_;
}

std::int64_t StreamClock::observe(std::int64_t last, double captured_at, std::int64_t max_lost)
{
    std::int64_t lost = 0;
    if (!empty()) {
        const double predicted = time_at(static_cast<double>(last));
        const double off = captured_at - predicted;
        if (off > GAP_SECONDS) {
            lost = std::min<std::int64_t>(std::llround(off * rate_ / (1.0 + drift())), max_lost);
            _reanchor();
        } else if (off < -GAP_SECONDS) {
            _reanchor();
        } else if (std::abs(off) > OUTLIER_SECONDS) {
            captured_at = predicted + std::copysign(OUTLIER_SECONDS, off);
        }
    }
    const double x = static_cast<double>(last + lost) / rate_;
    _add(x, captured_at - x);
    return lost;
}

void StreamClock::_add(double x, double u)
{
    if (weight_ > 0.0) {
        const double fade = std::exp(-(x - last_x_) / FORGET_SECONDS);
        weight_ *= fade;
        sxx_ *= fade;
        sxu_ *= fade;
        prior_weight_ = std::max(kNominalSlopeWeight, prior_weight_ * fade);
    }
    // Weighted running mean and co-moments (West's update), stable over hours of x.
    const double total = weight_ + 1.0;
    const double dx = x - mean_x_;
    const double du = u - mean_u_;
    mean_x_ += dx / total;
    mean_u_ += du / total;
    sxx_ += weight_ * dx * dx / total;
    sxu_ += weight_ * dx * du / total;
    weight_ = total;
    last_x_ = x;
}

void StreamClock::_reanchor()
{
    // The pairs before the jump still measure the rate, not the position.
    prior_slope_ = drift();
    prior_weight_ += sxx_;
    weight_ = 0.0;
    sxx_ = 0.0;
    sxu_ = 0.0;
}

}  // namespace ambrel
