/*
 * Aligns stream 1 to stream 0 and sums them one output sample at a time. push() only stores
 * blocks, in buffers addressed by absolute sample index with lost samples filled in as zeros;
 * mixing happens when take() runs _mix(). That loop places stream 1 once, then for each sample
 * checks _ready(), lets _steer() set a new speed when the last ramp has run out, reads by
 * interpolation and moves the cursor on. next_ and the cursors decide both what is read and what
 * _trim() may drop, so a change to one side has to be matched on the other.
 */
#include "audio/two_stream_mixer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace ambrel {

namespace {

constexpr int kMixerTaps = 16;
constexpr int kMixerTapsBefore = kMixerTaps / 2 - 1;  // taps before the position's sample
constexpr int kMixerPhases = 128;
constexpr double kMixerKaiserBeta = 6.0;
// Adding 0.5 before the truncation rounds to the nearest sample, which is right for non-negative
// durations only. At 16 kHz 0.3 s gives 4800 even if the product lands just below it.
constexpr std::int64_t mixer_samples(double seconds)
{
    return static_cast<std::int64_t>(seconds * SAMPLE_RATE + 0.5);
}

constexpr std::int64_t kMaxWaitSamples = mixer_samples(TwoStreamMixer::MAX_WAIT_SECONDS);
constexpr std::int64_t kMaxBacklogSamples = mixer_samples(TwoStreamMixer::MAX_BACKLOG_SECONDS);
// At 16 kHz this is 3200 samples, less than the 4800 of kMaxWaitSamples. With a settle time above
// the wait, output would go ahead before stream 1 could be placed and leave its beginning out.
constexpr std::int64_t kSettleSamples = mixer_samples(TwoStreamMixer::SETTLE_SECONDS);
constexpr double kJumpSamples = TwoStreamMixer::JUMP_SECONDS * SAMPLE_RATE;
// The position error closes with this time constant, within MAX_CORRECTION.
constexpr double kSteerSeconds = 6.0;
// However the estimates go wrong, a ratio further from 1 than this is no clock.
constexpr double kMaxRateOffset = 0.01;
// The same length as STEER_SAMPLES, so a fade has run out by the time _steer() is called again.
// With a longer fade, a second jump could overwrite fade_from_ in the middle of the first one.
constexpr int kFadeSamples = SAMPLE_RATE / 100;
// Below one step of 16-bit audio is digital silence, where the position may jump.
constexpr float kSilentLevel = 1.0f / 32768.0f;
// Smaller errors are not worth a jump even in silence.
constexpr double kSnapSamples = 0.01;
constexpr float kLimiterThreshold = 1.0f;
constexpr double kLimiterLookaheadSeconds = 0.002;
constexpr double kLimiterReleaseSeconds = 0.25;

// Interpolation taps for kMixerPhases fractions of a sample, each with the difference
// to the next fraction's (the last one's to a whole sample's), to interpolate between.
struct MixerInterpolationTaps {
    std::vector<float> base;
    std::vector<float> slope;
};

const MixerInterpolationTaps& mixer_interpolation_taps()
{
    static const MixerInterpolationTaps taps = [] {
        // One row more than there are phases: the row for a whole sample serves only as the far
        // end of the last phase's slope.
        std::vector<double> h(static_cast<std::size_t>(kMixerPhases + 1) * kMixerTaps);
        const double i0_beta = std::cyl_bessel_i(0.0, kMixerKaiserBeta);
        for (int p = 0; p <= kMixerPhases; ++p) {
            const double frac = static_cast<double>(p) / kMixerPhases;
            double* row = h.data() + static_cast<std::size_t>(p) * kMixerTaps;
            double sum = 0.0;
            for (int j = 0; j < kMixerTaps; ++j) {
                const double t = j - kMixerTapsBefore - frac;
                // Exact zeros and one at whole positions: fraction 0 copies the sample.
                const bool whole = t == std::round(t);
                const double sinc = whole ? (t == 0.0 ? 1.0 : 0.0) : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
                // t lies between -8 and 8 over all rows, so r stays within [-1, 1]; the max()
                // below keeps the square root's argument from going negative.
                const double r = t / (kMixerTaps / 2);
                const double w = std::cyl_bessel_i(0.0, kMixerKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0_beta;
                row[j] = sinc * w;
                sum += row[j];
            }
            // Each fraction passes a constant unchanged.
            for (int j = 0; j < kMixerTaps; ++j)
                row[j] /= sum;
        }
        MixerInterpolationTaps out;
        out.base.resize(static_cast<std::size_t>(kMixerPhases) * kMixerTaps);
        out.slope.resize(out.base.size());
        for (std::size_t k = 0; k < out.base.size(); ++k) {
            out.base[k] = static_cast<float>(h[k]);
            // The same tap one row further on, which is the next fraction's.
            out.slope[k] = static_cast<float>(h[k + kMixerTaps] - h[k]);
        }
        return out;
    }();
    return taps;
}

}  // namespace

TwoStreamMixer::TwoStreamMixer()
    : limiter_(SAMPLE_RATE, kLimiterThreshold, kLimiterLookaheadSeconds, kLimiterReleaseSeconds)
{
    // The shared table is built here rather than in the first take().
    mixer_interpolation_taps();
}

void TwoStreamMixer::push(int stream, std::span<const float> samples, double captured_at)
{
    if (stream != 0 && stream != 1)
        throw std::out_of_range("The mixer has streams 0 and 1");
    Input& in = inputs_[static_cast<std::size_t>(stream)];
    if (in.ended || samples.empty())
        return;
    const Input& other = inputs_[1];
    // received and not end is tested, because silence put in front raises end but is not a
    // delivered sample.
    if (stream == 0 && in.received == 0 && !other.clock.empty()) {
        // Stream 1 began first: the output begins with it, stream 0 silent until it starts.
        const double first_at = captured_at - static_cast<double>(samples.size() - 1) / SAMPLE_RATE;
        // If stream 1's index 0 was at 10.00 s and stream 0's first block is 161 samples captured
        // at 10.51 s, the block starts at 10.50 s and 8000 zeros go before it. A negative lead
        // means that stream 0 began first and needs none.
        const double lead = (first_at - other.clock.time_at(0.0)) * SAMPLE_RATE;
        _append_silence(0, std::clamp<std::int64_t>(std::llround(lead), 0, kMaxBacklogSamples));
    }
    const std::int64_t last = in.end + static_cast<std::int64_t>(samples.size()) - 1;
    // Stream 0's silence is output, and stream 1 keeps no more than the backlog to
    // fill it with: a longer gap of stream 0 is shortened to that.
    const std::int64_t max_lost = stream == 0 ? kMaxBacklogSamples : std::numeric_limits<std::int64_t>::max();
    // The silence has to go in before the block, as it stands for samples lost ahead of it. last
    // is computed from the end before that gap.
    _append_silence(stream, in.clock.observe(last, captured_at, max_lost));
    in.samples.insert(in.samples.end(), samples.begin(), samples.end());
    in.end += static_cast<std::int64_t>(samples.size());
    in.received += static_cast<std::int64_t>(samples.size());
    _trim(stream);
}

void TwoStreamMixer::end(int stream)
{
    if (stream != 0 && stream != 1)
        throw std::out_of_range("The mixer has streams 0 and 1");
    inputs_[static_cast<std::size_t>(stream)].ended = true;
}

void TwoStreamMixer::take(std::vector<float>& out)
{
    _mix();
    limiter_.process(mixed_, out);
}

void TwoStreamMixer::finish(std::vector<float>& out)
{
    // Both flags are set before take(), since an ended stream counts as settled however short it
    // is, and _ready() then stops waiting for more.
    end(0);
    end(1);
    take(out);
    // Comes after take(), so that what the limiter still holds for its look-ahead follows the last
    // mixed samples.
    limiter_.finish(out);
}

double TwoStreamMixer::drift_ppm() const
{
    if (inputs_[0].clock.empty() || inputs_[1].clock.empty())
        return 0.0;
    return (_rate_ratio() - 1.0) * 1e6;
}

void TwoStreamMixer::_mix()
{
    mixed_.clear();
    const Input& reference = inputs_[0];
    while (true) {
        // Tried again for each sample until it succeeds, because the target depends on next_.
        // Samples put out before that carry stream 0 alone.
        if (!placed_)
            placed_ = _try_place();
        if (!_ready())
            break;
        float sum = next_ >= reference.first && next_ < reference.end
                        ? reference.samples[static_cast<std::size_t>(next_ - reference.first)]
                        : 0.0f;
        if (placed_) {
            if (steer_left_ == 0)
                _steer();
            float other = _read(cursor_);
            if (fade_left_ > 0) {
                // The old position's weight runs from 160/161 down to 1/161, so neither end of the
                // fade repeats a pure sample of one side.
                const float faded = static_cast<float>(fade_left_) / (kFadeSamples + 1);
                other += faded * (_read(fade_from_) - other);
                // Both positions move by the same ratio, before it changes below, so their
                // distance stays fixed during the fade.
                _advance(fade_from_);
                --fade_left_;
            }
            _advance(cursor_);
            ratio_ += ratio_step_;
            --steer_left_;
            sum += other;
        }
        mixed_.push_back(sum);
        ++next_;
    }
    _trim(0);
    _trim(1);
}

bool TwoStreamMixer::_try_place()
{
    const Input& reference = inputs_[0];
    const Input& other = inputs_[1];
    // A stream 0 that ended without delivering anything does not hold stream 1 back; _target()
    // then works from stream 1's clock alone.
    if (other.received == 0 || (reference.clock.empty() && !reference.ended))
        return false;
    const bool settled = (other.received >= kSettleSamples || other.ended)
                         && (reference.received >= kSettleSamples || reference.ended);
    if (!settled)
        return false;
    const double target = _target();
    cursor_.index = static_cast<std::int64_t>(std::floor(target));
    cursor_.frac = target - std::floor(target);
    ratio_ = _rate_ratio();
    ratio_step_ = 0.0;
    // Makes _steer() run for the very first placed sample.
    steer_left_ = 0;
    return true;
}

bool TwoStreamMixer::_ready() const
{
    const Input& reference = inputs_[0];
    const Input& other = inputs_[1];
    // With nothing more to come there is no waiting: output runs to the later end, and _read()
    // takes the taps past stream 1's end as zeros.
    if (reference.ended && other.ended)
        return next_ < reference.end || (placed_ && _front() < other.end);
    if (!reference.ended && next_ >= reference.end)
        return false;
    // The last tap lies 8 samples after the index: position 100 reads 93 to 108, so end must be at
    // least 109. Once stream 0 has ended, this is the only way on while stream 1 is live, as the
    // wait limit below no longer applies.
    if (other.ended || (placed_ && _front() + kMixerTaps / 2 < other.end))
        return true;
    // Waited long enough once stream 0 has delivered that much beyond this sample
    // (silence put before its start does not count).
    return !reference.ended && std::min(reference.end - next_, reference.received) >= kMaxWaitSamples;
}

// Runs once per STEER_SAMPLES outputs. It compares the cursor with where the clocks put it, closes
// the error by a move or a change of speed, and sets up the ramp that _mix() follows until the
// next call.
void TwoStreamMixer::_steer()
{
    const double target = _target();
    const double error = target - (static_cast<double>(cursor_.index) + cursor_.frac);
    double goal = _rate_ratio();
    const auto target_index = static_cast<std::int64_t>(std::floor(target));
    if (std::abs(error) > kSnapSamples && _silent_around(cursor_.index) && _silent_around(target_index)) {
        // Nothing to hear on either side: the error closes at once, unheard.
        cursor_.index = target_index;
        cursor_.frac = target - std::floor(target);
    } else if (std::abs(error) > kJumpSamples) {
        fade_from_ = cursor_;
        fade_left_ = kFadeSamples;
        cursor_.index = target_index;
        cursor_.frac = target - std::floor(target);
    } else {
        // A positive error means the cursor lags and must read faster. An error of 96 samples
        // gives 96 / 96000 = 0.001, or 0.1 % faster; from 192 samples on the limit of 0.002 holds.
        goal += std::clamp(error / (kSteerSeconds * SAMPLE_RATE), -MAX_CORRECTION, MAX_CORRECTION);
    }
    goal = std::clamp(goal, 1.0 - kMaxRateOffset, 1.0 + kMaxRateOffset);
    // The ramp starts from the current ratio, so after STEER_SAMPLES additions ratio_ arrives at
    // the goal without a step.
    ratio_step_ = (goal - ratio_) / STEER_SAMPLES;
    steer_left_ = STEER_SAMPLES;
}

// Turns the next output index into a time on stream 0's clock, and that time into a fractional
// index of stream 1. It may be negative where stream 1 had not begun yet.
double TwoStreamMixer::_target() const
{
    const StreamClock& other = inputs_[1].clock;
    const StreamClock& reference = inputs_[0].clock.empty() ? other : inputs_[0].clock;
    return other.index_at(reference.time_at(static_cast<double>(next_)));
}

double TwoStreamMixer::_rate_ratio() const
{
    const StreamClock& other = inputs_[1].clock;
    const StreamClock& reference = inputs_[0].clock.empty() ? other : inputs_[0].clock;
    // drift() acts here as extra time per sample, hence stream 0's on top: +50 ppm there and -50
    // ppm on stream 1 give about 1.0001, which drift_ppm() reports as 100. With one clock standing
    // in for both, the ratio is 1.
    return (1.0 + reference.drift()) / (1.0 + other.drift());
}

std::int64_t TwoStreamMixer::_front() const
{
    // During a fade both positions are read, so the one further ahead decides whether enough has
    // been delivered.
    return fade_left_ > 0 ? std::max(cursor_.index, fade_from_.index) : cursor_.index;
}

float TwoStreamMixer::_read(const Cursor& at) const
{
    const Input& in = inputs_[1];
    const std::int64_t lo = at.index - kMixerTapsBefore;
    const std::int64_t stored_end = in.first + static_cast<std::int64_t>(in.samples.size());
    const float* x = nullptr;
    float gathered[kMixerTaps];
    if (lo >= in.first && lo + kMixerTaps <= stored_end) {
        x = in.samples.data() + (lo - in.first);
    } else {
        // At the edges of what is stored: before, lost or not delivered is silence.
        for (int j = 0; j < kMixerTaps; ++j) {
            const std::int64_t k = lo + j;
            gathered[j] = k >= in.first && k < stored_end ? in.samples[static_cast<std::size_t>(k - in.first)] : 0.0f;
        }
        x = gathered;
    }
    const auto& taps = mixer_interpolation_taps();
    const double position = at.frac * kMixerPhases;
    // A fraction of 0.3 gives position 38.4: row 38 of the table, plus 0.4 of its slope.
    const int phase = static_cast<int>(position);
    const auto offset = static_cast<std::size_t>(phase) * kMixerTaps;
    const float* base = taps.base.data() + offset;
    const float* slope = taps.slope.data() + offset;
    float acc = 0.0f;
    float acc_slope = 0.0f;
#pragma omp simd reduction(+ : acc, acc_slope)
    for (int j = 0; j < kMixerTaps; ++j) {
        acc += x[j] * base[j];
        acc_slope += x[j] * slope[j];
    }
    // Blending the two sums once gives the same result as interpolating each of the 16 taps first,
    // up to rounding.
    return acc + static_cast<float>(position - phase) * acc_slope;
}

bool TwoStreamMixer::_silent_around(std::int64_t index) const
{
    // Before the stream began is silence; what is not stored (yet) is unknown.
    const Input& in = inputs_[1];
    const std::int64_t lo = index - kMixerTapsBefore;
    const std::int64_t hi = lo + kMixerTaps;
    if (hi <= 0)
        return true;
    // Unknown counts as not silent, so _steer() never snaps on samples it cannot check.
    if (std::max<std::int64_t>(lo, 0) < in.first || hi > in.end)
        return false;
    for (std::int64_t k = std::max<std::int64_t>(lo, 0); k < hi; ++k) {
        if (std::abs(in.samples[static_cast<std::size_t>(k - in.first)]) > kSilentLevel)
            return false;
    }
    return true;
}

void TwoStreamMixer::_advance(Cursor& at) const
{
    at.frac += ratio_;
    // Moves the whole part into the index: 0.7 + 1.0002 leaves index + 1 and 0.7002. The fraction
    // stays small, so its precision does not fall as the recording grows.
    const double whole = std::floor(at.frac);
    at.index += static_cast<std::int64_t>(whole);
    at.frac -= whole;
}

// The first index that later reads may need; _trim() and _append_silence() drop what lies before
// it.
std::int64_t TwoStreamMixer::_keep_from(int stream) const
{
    if (stream == 0)
        return next_;
    const Input& in = inputs_[1];
    std::int64_t keep = in.end - kMaxBacklogSamples;
    if (placed_) {
        const std::int64_t back = fade_left_ > 0 ? std::min(cursor_.index, fade_from_.index) : cursor_.index;
        // The larger bound wins, so the backlog limit drops samples even if the cursor has not
        // reached them; _read() then takes them as zeros. It is negative while little has arrived,
        // which drops nothing.
        keep = std::max(keep, back - kMixerTapsBefore);
    }
    return keep;
}

void TwoStreamMixer::_trim(int stream)
{
    Input& in = inputs_[static_cast<std::size_t>(stream)];
    // Limited to end, so the erase never goes past what is stored. With 160000 samples to keep,
    // the first erase comes when 320000 are stored.
    const std::int64_t drop = std::min(_keep_from(stream), in.end) - in.first;
    // Half the samples at least, so that a long backlog is not moved for every block.
    if (drop <= 0 || drop < static_cast<std::int64_t>(in.samples.size()) / 2)
        return;
    in.samples.erase(in.samples.begin(), in.samples.begin() + static_cast<std::ptrdiff_t>(drop));
    in.first += drop;
}

void TwoStreamMixer::_append_silence(int stream, std::int64_t count)
{
    if (count <= 0)
        return;
    Input& in = inputs_[static_cast<std::size_t>(stream)];
    // Raised first, as _keep_from() measures stream 1's backlog from the new end.
    in.end += count;
    // Silence that nothing will read again is only counted.
    const std::int64_t keep = std::min(std::max(_keep_from(stream), in.first), in.end);
    const std::int64_t stored_end = in.first + static_cast<std::int64_t>(in.samples.size());
    // All stored samples are out of date, and perhaps part of the new silence too, so storage
    // restarts at keep. This way a very long gap does not allocate its full length.
    if (keep >= stored_end) {
        in.samples.clear();
        in.first = keep;
    } else if (keep > in.first) {
        in.samples.erase(in.samples.begin(), in.samples.begin() + static_cast<std::ptrdiff_t>(keep - in.first));
        in.first = keep;
    }
    // Restores the rule the other methods index by: first + samples.size() equals end.
    in.samples.resize(static_cast<std::size_t>(in.end - in.first), 0.0f);
}

}  // namespace ambrel
