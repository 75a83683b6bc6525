#pragma once

#include <cstdint>
#include <limits>

namespace ambrel {

// Where one capture device's samples lie on a monotonic clock shared with other
// devices, estimated from (sample index, capture time) pairs that carry tens of
// milliseconds of jitter.
//
// The estimate is a weighted least-squares line through the pairs, with weights that
// fade over FORGET_SECONDS of the stream (a clock's rate wanders slowly with its
// temperature), and with the nominal rate as a prior on the slope, so that the first
// seconds, whose pairs say little about a rate, do not swing it. Capture times that
// stray further from the line than OUTLIER_SECONDS count only as far as that bound.
//
// A capture time more than GAP_SECONDS away from the line is a jump, not jitter: the
// line keeps its slope and starts its position afresh from the new pairs. A later
// jump means the device lost samples (an underrun): observe() says how many, and the
// caller puts silence in their place, so that the index keeps counting time.
class StreamClock {
public:
    static constexpr double FORGET_SECONDS = 120.0;
    static constexpr double OUTLIER_SECONDS = 0.05;
    static constexpr double GAP_SECONDS = 0.1;

    explicit StreamClock(int rate);

    bool empty() const { return weight_ == 0.0; }

    // Sample `last` (counting from 0) was captured at `captured_at` seconds. Returns
    // how many samples were lost before it, at most `max_lost` (a longer gap counts as
    // that long); its index is then `last` plus that many.
    std::int64_t observe(std::int64_t last, double captured_at,
                         std::int64_t max_lost = std::numeric_limits<std::int64_t>::max());

    // The capture time of a (fractional) sample index, and the index captured at a time.
    double time_at(double index) const;
    double index_at(double time) const;

    // The stream's seconds on the shared clock per nominal second of samples, minus 1:
    // negative when the device runs fast.
    double drift() const;

private:
    double rate_;
    // Statistics of the pairs since the last jump, as x = index / rate and
    // u = captured_at - x (the offset at the nominal rate), each weighted.
    double weight_ = 0.0;
    double mean_x_ = 0.0;
    double mean_u_ = 0.0;
    double sxx_ = 0.0;  // weighted sum of squared deviations of x
    double sxu_ = 0.0;  // weighted sum of products of deviations
    double last_x_ = 0.0;
    // What is believed about the slope of u before the pairs: the nominal rate at
    // first, the slope measured before a jump after one; with its weight in sxx_ units.
    double prior_slope_ = 0.0;
    double prior_weight_;

    void _add(double x, double u);
    void _reanchor();
};

}  // namespace ambrel
