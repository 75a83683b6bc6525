#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace ambrel {

namespace detail {
struct ResamplerFilter;
}

// Polyphase rational resampler: up-samples by `up`, low-passes with a linear-phase
// Kaiser-windowed sinc whose cut-off is the lower of the two Nyquist frequencies,
// and down-samples by `down` (up/down reduced by their gcd). Zeros are assumed
// before the first and after the last input sample; n input samples give
// ceil(n * up / down) output samples, aligned with the input (no added delay).
//
// Streaming: process() may be called block by block with state carried between
// calls; finish() flushes the tail. The concatenated output equals one call of
// resample() on the whole signal.
class RationalResampler {
public:
    RationalResampler(int from_rate, int to_rate);

    int up() const { return up_; }
    int down() const { return down_; }

    // Appends every output sample that the input seen so far determines.
    void process(std::span<const float> block, std::vector<float>& out);
    // Ends the input and appends the remaining output samples; the resampler is then
    // ready for a new signal.
    void finish(std::vector<float>& out);

    // Whole-signal convenience: process(samples) then finish().
    static std::vector<float> resample(std::span<const float> samples, int from_rate, int to_rate);

    // Taps of the filter a resampler between these rates designs (0 for equal rates):
    // up * taps per branch, large for rates whose ratio reduces poorly (767999 -> 16000).
    static std::size_t filter_length(int from_rate, int to_rate);

    // ceil(n * up / down) for the reduced ratio of the two rates.
    static std::size_t output_length(std::size_t n, int from_rate, int to_rate);

private:
    int up_;
    int down_;
    // Private members may change freely; the public interface is the contract.
    // Filter shared by every resampler of one ratio; null when the rates are equal.
    std::shared_ptr<const detail::ResamplerFilter> filter_;
    std::vector<float> history_;      // input samples still needed by later outputs
    std::int64_t history_start_ = 0;  // input index of history_[0]; negative while leading zeros are needed
    std::size_t consumed_ = 0;        // input samples seen so far
    std::size_t produced_ = 0;        // output samples emitted so far
    std::vector<float> spare_;        // the next history_, swapped in so both keep their capacity

    // Appends outputs produced_ .. end-1; x[i] is input sample x_start + i.
    void _emit_from(const float* x, std::int64_t x_start, std::size_t end, std::vector<float>& out);
    // The first output whose window reaches input sample `index`.
    std::size_t _first_output_reaching(std::int64_t index) const;
};

}  // namespace ambrel
