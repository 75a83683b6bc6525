#include "audio/rational_resampler.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace ambrel {

namespace {

// Taps per polyphase branch and the Kaiser shape. With beta 10 the stopband lies
// about 100 dB down; 180 taps per branch put the transition band (about
// 6.4 * input rate / taps wide) well inside the 7 kHz .. 9 kHz gap at 44.1/48 kHz.
constexpr int kTapsPerPhase = 180;
constexpr double kKaiserBeta = 10.0;
// When the cut-off is the output Nyquist frequency and down/up exceeds this, the
// branches get proportionally longer so the transition width stays the same
// fraction of the cut-off (96 kHz -> 16 kHz uses 360 taps per branch).
constexpr int kMaxRatioAtBaseTaps = 3;
// Branch length is padded with zero taps to a whole number of vector lanes.
constexpr int kLaneMultiple = 8;
// Filter designs kept for reuse; the recorder makes a resampler per device block.
constexpr std::size_t kCachedDesigns = 4;

std::pair<int, int> reduced_ratio(int from_rate, int to_rate)
{
    if (from_rate <= 0 || to_rate <= 0)
        throw std::invalid_argument("Sample rates must be positive");
    const int g = std::gcd(from_rate, to_rate);
    return {to_rate / g, from_rate / g};
}

// ceil(n * up / down) without overflow.
std::size_t scaled_length(std::size_t n, int up, int down)
{
    const auto product = static_cast<unsigned __int128>(n) * static_cast<unsigned>(up);
    return static_cast<std::size_t>((product + static_cast<unsigned>(down) - 1) / static_cast<unsigned>(down));
}

// Modified Bessel function of the first kind, order 0 (power series).
double bessel_i0(double x)
{
    const double q = x * x / 4.0;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 200; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

}  // namespace

struct detail::ResamplerFilter {
    int stride = 0;              // taps per branch, padded
    std::int64_t half_len = 0;   // group delay in up-sampled samples
    std::vector<float> taps;     // up * stride; each branch time-reversed, padding first
};

namespace {

int taps_per_phase_for(int up, int down)
{
    const std::int64_t scaled = (std::int64_t{kTapsPerPhase} * down + std::int64_t{kMaxRatioAtBaseTaps} * up - 1)
                                / (std::int64_t{kMaxRatioAtBaseTaps} * up);
    return static_cast<int>(std::max<std::int64_t>(kTapsPerPhase, scaled));
}

std::shared_ptr<const detail::ResamplerFilter> design_filter(int up, int down)
{
    const int taps_per_phase = taps_per_phase_for(up, down);
    const int stride = (taps_per_phase + kLaneMultiple - 1) / kLaneMultiple * kLaneMultiple;
    const std::int64_t total = std::int64_t{taps_per_phase} * up;
    const std::int64_t half = (total - 1) / 2;  // odd length 2*half+1 <= total: integer delay
    const std::int64_t length = 2 * half + 1;
    const double cutoff = 0.5 / std::max(up, down);  // cycles per up-sampled sample
    const double i0_beta = bessel_i0(kKaiserBeta);

    std::vector<double> h(static_cast<std::size_t>(length));
    for (std::int64_t k = 0; k < length; ++k) {
        const double t = static_cast<double>(k - half);
        const double x = 2.0 * cutoff * t;
        const double sinc = t == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        const double r = half == 0 ? 0.0 : t / static_cast<double>(half);
        const double w = bessel_i0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0_beta;
        h[static_cast<std::size_t>(k)] = sinc * w;
    }

    auto filter = std::make_shared<detail::ResamplerFilter>();
    filter->stride = stride;
    filter->half_len = half;
    filter->taps.assign(static_cast<std::size_t>(up) * stride, 0.0f);
    for (int p = 0; p < up; ++p) {
        // Each branch alone must pass DC with gain 1, or a constant input would
        // come out modulated with the branch pattern.
        double sum = 0.0;
        for (std::int64_t k = p; k < length; k += up)
            sum += h[static_cast<std::size_t>(k)];
        float* branch = filter->taps.data() + static_cast<std::size_t>(p) * stride;
        for (int j = 0; j < stride; ++j) {
            const std::int64_t k = p + std::int64_t{up} * j;
            if (k < length)
                branch[stride - 1 - j] = static_cast<float>(h[static_cast<std::size_t>(k)] / sum);
        }
    }
    return filter;
}

std::shared_ptr<const detail::ResamplerFilter> cached_filter(int up, int down)
{
    using Entry = std::pair<std::pair<int, int>, std::shared_ptr<const detail::ResamplerFilter>>;
    static std::mutex mutex;
    static std::vector<Entry> recent;  // most recently used first

    const std::pair<int, int> key{up, down};
    {
        std::lock_guard lock(mutex);
        auto it = std::find_if(recent.begin(), recent.end(), [&](const Entry& e) { return e.first == key; });
        if (it != recent.end()) {
            std::rotate(recent.begin(), it, it + 1);
            return recent.front().second;
        }
    }
    auto filter = design_filter(up, down);
    std::lock_guard lock(mutex);
    recent.insert(recent.begin(), Entry{key, filter});
    if (recent.size() > kCachedDesigns)
        recent.pop_back();
    return filter;
}

// Not under ThreadSanitizer: the clones' resolver runs while the program is being
// relocated, before the sanitizer's runtime is up, and its instrumentation crashes there.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define AMBREL_SIMD_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define AMBREL_SIMD_CLONES
#endif

constexpr int kGroup = 4;  // outputs computed together: independent accumulators hide FMA latency

// Computes `count` outputs starting at up-sampled position t0 (= m * down + delay).
// x[i] holds input sample x_start + i and must cover every window used.
//
// Every output goes through the same arithmetic (one slot of a group, fixed lane
// split and summation order), whichever group or call it falls in, so block-wise
// and whole-signal runs agree bit for bit.
AMBREL_SIMD_CLONES
void run_branches(const float* taps, int stride, int up, int down, std::uint64_t t0, std::size_t count,
                  const float* x, std::int64_t x_start, float* y)
{
    std::int64_t q = static_cast<std::int64_t>(t0 / static_cast<std::uint64_t>(up));
    int p = static_cast<int>(t0 % static_cast<std::uint64_t>(up));
    const int q_step = down / up;
    const int p_step = down % up;
    for (std::size_t i = 0; i < count; i += kGroup) {
        const float* g[kGroup];
        const float* w[kGroup];
        for (int k = 0; k < kGroup; ++k) {
            g[k] = taps + static_cast<std::size_t>(p) * stride;
            w[k] = x + (q - stride + 1 - x_start);
            // Slots past the end repeat the last output; their results are dropped.
            if (k + 1 < kGroup && i + static_cast<std::size_t>(k) + 1 < count) {
                q += q_step;
                p += p_step;
                if (p >= up) {
                    p -= up;
                    ++q;
                }
            }
        }
        float acc[kGroup][kLaneMultiple] = {};
        for (int r = 0; r < stride; r += kLaneMultiple) {
#pragma omp simd
            for (int l = 0; l < kLaneMultiple; ++l) {
                acc[0][l] += g[0][r + l] * w[0][r + l];
                acc[1][l] += g[1][r + l] * w[1][r + l];
                acc[2][l] += g[2][r + l] * w[2][r + l];
                acc[3][l] += g[3][r + l] * w[3][r + l];
            }
        }
        for (int k = 0; k < kGroup && i + static_cast<std::size_t>(k) < count; ++k) {
            const float* a = acc[k];
            y[i + static_cast<std::size_t>(k)] = ((a[0] + a[4]) + (a[2] + a[6])) + ((a[1] + a[5]) + (a[3] + a[7]));
        }
        // The last slot's position was not advanced; step to the next group's first output.
        q += q_step;
        p += p_step;
        if (p >= up) {
            p -= up;
            ++q;
        }
    }
}

}  // namespace

std::size_t RationalResampler::filter_length(int from_rate, int to_rate)
{
    const auto [up, down] = reduced_ratio(from_rate, to_rate);
    if (up == 1 && down == 1)
        return 0;
    return static_cast<std::size_t>(up) * static_cast<std::size_t>(taps_per_phase_for(up, down));
}

RationalResampler::RationalResampler(int from_rate, int to_rate)
{
    std::tie(up_, down_) = reduced_ratio(from_rate, to_rate);
    if (up_ == 1 && down_ == 1)
        return;
    filter_ = cached_filter(up_, down_);
    // Leading zeros stand for the samples before the signal that the first window reaches.
    const std::int64_t first_start = filter_->half_len / up_ - filter_->stride + 1;
    history_start_ = std::min<std::int64_t>(first_start, 0);
    history_.assign(static_cast<std::size_t>(-history_start_), 0.0f);
}

void RationalResampler::_emit_from(const float* x, std::int64_t x_start, std::size_t end, std::vector<float>& out)
{
    if (end <= produced_)
        return;
    const std::size_t count = end - produced_;
    const std::size_t base = out.size();
    out.resize(base + count);
    const std::uint64_t t0 = static_cast<std::uint64_t>(produced_) * down_ + filter_->half_len;
    run_branches(filter_->taps.data(), filter_->stride, up_, down_, t0, count, x, x_start, out.data() + base);
    produced_ = end;
}

std::size_t RationalResampler::_first_output_reaching(std::int64_t index) const
{
    // Smallest m whose window ends at or after input `index`: m * down + delay >= up * index.
    const std::int64_t need = std::int64_t{up_} * index - filter_->half_len;
    if (need <= 0)
        return 0;
    return static_cast<std::size_t>((need + down_ - 1) / down_);
}

void RationalResampler::process(std::span<const float> block, std::vector<float>& out)
{
    if (block.empty())
        return;
    if (!filter_) {
        out.insert(out.end(), block.begin(), block.end());
        consumed_ += block.size();
        return;
    }
    const std::int64_t stride = filter_->stride;
    const auto block_start = static_cast<std::int64_t>(consumed_);
    consumed_ += block.size();
    // Outputs whose window ends at or before the last input seen.
    const std::size_t available = _first_output_reaching(static_cast<std::int64_t>(consumed_));

    // Windows that start before this block read the carried history followed by
    // the block's head; the rest read the block in place.
    const std::size_t head = std::min<std::size_t>(block.size(), static_cast<std::size_t>(stride - 1));
    const std::size_t straddling_end = std::min(available, _first_output_reaching(block_start + stride - 1));
    if (produced_ < straddling_end) {
        history_.insert(history_.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(head));
        _emit_from(history_.data(), history_start_, straddling_end, out);
        history_.resize(history_.size() - head);
    }
    _emit_from(block.data(), block_start, available, out);

    // Keep what the next window needs: from its start to the end of the input.
    const std::int64_t next_start = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(produced_) * down_ + filter_->half_len) / up_) - stride + 1;
    const std::int64_t end = static_cast<std::int64_t>(consumed_);
    const std::int64_t history_end = history_start_ + static_cast<std::int64_t>(history_.size());
    spare_.clear();
    for (std::int64_t i = std::min(next_start, end); i < end; ++i)
        spare_.push_back(i < history_end ? history_[static_cast<std::size_t>(i - history_start_)]
                                         : block[static_cast<std::size_t>(i - block_start)]);
    history_.swap(spare_);
    history_start_ = std::min(next_start, end);
}

void RationalResampler::finish(std::vector<float>& out)
{
    if (filter_) {
        const std::size_t total = scaled_length(consumed_, up_, down_);
        if (total > produced_) {
            // Zeros after the signal, as far as the last window reaches.
            const std::int64_t last_q = static_cast<std::int64_t>(
                (static_cast<std::uint64_t>(total - 1) * down_ + filter_->half_len) / up_);
            const std::int64_t have = history_start_ + static_cast<std::int64_t>(history_.size());
            if (last_q + 1 > have)
                history_.resize(history_.size() + static_cast<std::size_t>(last_q + 1 - have), 0.0f);
            _emit_from(history_.data(), history_start_, total, out);
        }
    }
    // Ready for a new signal.
    *this = RationalResampler(down_, up_);
}

std::vector<float> RationalResampler::resample(std::span<const float> samples, int from_rate, int to_rate)
{
    RationalResampler resampler(from_rate, to_rate);
    std::vector<float> out;
    out.reserve(output_length(samples.size(), from_rate, to_rate));
    resampler.process(samples, out);
    resampler.finish(out);
    return out;
}

std::size_t RationalResampler::output_length(std::size_t n, int from_rate, int to_rate)
{
    const auto [up, down] = reduced_ratio(from_rate, to_rate);
    return scaled_length(n, up, down);
}

}  // namespace ambrel
