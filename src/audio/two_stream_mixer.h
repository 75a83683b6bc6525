#pragma once

#include "audio/audio_format.h"
#include "audio/peak_limiter.h"
#include "audio/stream_clock.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace ambrel {

// Mixes two live captures, each 16 kHz mono floats in [-1, 1] from a device with a
// clock of its own, into one recording: the microphone (stream 0) and the computer's
// sound (stream 1).
//
// Stream 0 is the reference: its samples pass through on their own clock, and output
// sample m is its sample m (after silence in its place when stream 1 began first).
// Stream 1 is read at a fractional position, with a 16-tap Kaiser-windowed sinc
// interpolator (flat within 0.01 dB up to 6 kHz), so that what both captured at the
// same moment is summed. A StreamClock per stream places its samples on the shared
// clock, and the position for each output sample follows from them:
// - Stream 1 is placed once both streams span SETTLE_SECONDS, when jitter has
//   averaged out of the first capture times a little.
// - Then the position advances by the ratio of the two measured rates plus a
//   correction of its error, at most MAX_CORRECTION (a pitch change far below
//   hearing). The ratio ramps over every STEER_SAMPLES, so the pitch never steps.
// - While stream 1 is digitally silent at both the position and where it should be,
//   the error closes at once, as nothing can be heard of it.
// - An error beyond JUMP_SECONDS (capture times that jumped) closes at once under a
//   10 ms cross-fade.
//
// Output follows stream 0. Where stream 1 has not delivered yet, the output waits for
// it until stream 0 is MAX_WAIT_SECONDS ahead, then takes what is missing as silence;
// an ended stream 1 is silence from its end on. While stream 0 stalls, the output
// waits; once it has ended, stream 1 carries on alone.
//
// Headroom: the sum is at unity gain, then a peak limiter with a full-scale threshold,
// a 2 ms look-ahead and a 250 ms release. One stream alone, or any sum inside [-1, 1],
// passes bit for bit; only a sum that would clip is turned down, for as long as it
// would. A fixed gain of one half would instead cost every recording 6 dB for the
// rare moments when both sides are loud at once.
//
// Memory stays bounded as output is taken: each stream keeps only what the output
// still needs, and stream 1 at most MAX_BACKLOG_SECONDS while stream 0 stalls. A gap
// in stream 0 (samples its device lost) longer than that is shortened to it, since
// nothing of stream 1 is left to fill the rest.
class TwoStreamMixer {
public:
    static constexpr double MAX_WAIT_SECONDS = 0.3;
    static constexpr double MAX_BACKLOG_SECONDS = 10.0;
    static constexpr double SETTLE_SECONDS = 0.2;
    static constexpr double JUMP_SECONDS = 0.03;
    static constexpr double MAX_CORRECTION = 2e-3;

    TwoStreamMixer();

    // A block of stream 0 or 1; `captured_at` is when its last sample was captured, in
    // seconds on a monotonic clock both streams share (arrival minus device latency).
    // Blocks after end() are ignored.
    void push(int stream, std::span<const float> samples, double captured_at);
    // The stream has ended (its device vanished): silence from its end on.
    void end(int stream);
    // Appends the mixed samples ready so far, in order.
    void take(std::vector<float>& out);
    // Ends both streams and appends everything still held back, to the end of the
    // longer one. Call once, at the end.
    void finish(std::vector<float>& out);

    // The rate of stream 1's clock against stream 0's, in parts per million (positive
    // when stream 1 delivers more samples per second); 0 until both have delivered.
    double drift_ppm() const;

private:
    static constexpr int STEER_SAMPLES = SAMPLE_RATE / 100;

    struct Input {
        StreamClock clock{SAMPLE_RATE};
        std::vector<float> samples;  // indices first .. first + samples.size()
        std::int64_t first = 0;
        std::int64_t end = 0;       // one past the last index, lost samples included
        std::int64_t received = 0;  // samples pushed
        bool ended = false;
    };
    // A fractional position in stream 1.
    struct Cursor {
        std::int64_t index = 0;
        double frac = 0.0;
    };

    std::array<Input, 2> inputs_;
    std::int64_t next_ = 0;  // the next output index, stream 0's index
    bool placed_ = false;    // stream 1's position is known
    Cursor cursor_;          // stream 1's position for output next_
    Cursor fade_from_;       // the position before a jump, faded out
    int fade_left_ = 0;
    double ratio_ = 1.0;     // stream 1 samples per output sample
    double ratio_step_ = 0.0;
    int steer_left_ = 0;
    PeakLimiter limiter_;
    std::vector<float> mixed_;

    void _mix();
    bool _try_place();
    bool _ready() const;
    void _steer();
    double _target() const;
    double _rate_ratio() const;
    std::int64_t _front() const;
    float _read(const Cursor& at) const;
    bool _silent_around(std::int64_t index) const;
    void _advance(Cursor& at) const;
    std::int64_t _keep_from(int stream) const;
    void _trim(int stream);
    void _append_silence(int stream, std::int64_t count);
};

}  // namespace ambrel
