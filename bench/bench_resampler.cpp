// Device-to-16 kHz conversion figures: speed and memory over 10 minutes of
// 44.1 kHz stereo float and 48 kHz stereo int16 input processed block by block,
// and the frequency response measured with tones through the same path.
#include "bench_support.h"
#include "audio/pcm_convert.h"
#include "audio/rational_resampler.h"

#include <QByteArray>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <sys/resource.h>
#include <vector>

using namespace ambrel;

namespace {

constexpr int kOutRate = 16000;
constexpr int kChannels = 2;
// At 44.1 kHz a block yields 4096 * 160 / 441, about 1486.08 outputs. That is not a whole number,
// so the resampler has to carry its position from one block to the next.
constexpr std::size_t kBlockFrames = 4096;
constexpr double kRunSeconds = 600.0;

struct InputCase {
    const char* name;
    int rate;
    QAudioFormat::SampleFormat format;
};

using ambrel::bench::peak_rss_kb;

// One stereo device block in the case's sample format; both channels carry
// `value(frame)` scaled by their gain.
template <typename Value>
QByteArray device_block(const InputCase& c, std::size_t frames, Value value)
{
    const int width = c.format == QAudioFormat::Float ? 4 : 2;
    // Leaving the bytes uninitialized is fine because the loops below write every one of them:
    // frames * channels * width.
    QByteArray bytes(static_cast<qsizetype>(frames * kChannels * width), Qt::Uninitialized);
    char* p = bytes.data();
    for (std::size_t f = 0; f < frames; ++f) {
        // The value is computed once per frame and written to both channels, so they match and a
        // random source advances once per frame.
        const double v = value(f);
        for (int ch = 0; ch < kChannels; ++ch) {
            if (c.format == QAudioFormat::Float) {
                const float s = static_cast<float>(v);
                std::memcpy(p, &s, 4);
            } else {
                // Full scale +1.0 would become 32768, one more than int16 holds, so the upper
                // limit is 32767/32768. The lower limit -1.0 maps exactly to -32768, and 0.5 gives
                // 16384.
                const auto s = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 32767.0 / 32768.0) * 32768.0));
                std::memcpy(p, &s, 2);
            }
            p += width;
        }
    }
    return bytes;
}

// The recorder's path for one device block, with resampler state carried over.
struct Pipeline {
    QAudioFormat::SampleFormat format;
    RationalResampler resampler;
    std::vector<float> mono;

    // Output is added to the end of `out`: tone_through relies on that to collect a whole tone,
    // while measure_speed clears the vector before each block.
    void run(const QByteArray& bytes, std::vector<float>& out)
    {
        // clear() keeps the capacity, so blocks of equal size reuse the same buffer.
        mono.clear();
        pcm::mix_to_mono_into(pcm::decode_samples(bytes, format), kChannels, mono);
        resampler.process(mono, out);
    }
};

// A tone of `seconds` through the pipeline in blocks; returns the 16 kHz output.
std::vector<float> tone_through(const InputCase& c, double freq, double amplitude, double seconds)
{
    Pipeline pipe{c.format, RationalResampler(c.rate, kOutRate), {}};
    std::vector<float> out;
    const auto total = static_cast<std::size_t>(seconds * c.rate);
    for (std::size_t start = 0; start < total; start += kBlockFrames) {
        // The last block may be short: half a second at 44.1 kHz is 22050 frames, five full blocks
        // and one of 1570.
        const std::size_t frames = std::min(kBlockFrames, total - start);
        pipe.run(device_block(c, frames,
                              [&](std::size_t f) {
                                  // Time counts from the start of the tone, not of the block, so
                                  // the phase runs on unbroken across block borders.
                                  const double t = double(start + f) / c.rate;
                                  // The 0.7 phase matters at the input's Nyquist frequency, where
                                  // the samples are ±sin(0.7), about 0.644 of the amplitude. With
                                  // zero phase they would all be zero.
                                  return amplitude * std::sin(2.0 * std::numbers::pi * freq * t + 0.7);
                              }),
                 out);
    }
    // Flushes what the filter still holds after the last block; without it the end of the tone
    // would be missing.
    pipe.resampler.finish(out);
    return out;
}

// Least-squares amplitude of a sinusoid of `freq` in y (16 kHz).
double fitted_amplitude(const std::vector<float>& y, std::size_t from, std::size_t to, double freq)
{
    // Fits a * sin + b * cos by solving the 2x2 normal equations from these five sums. The result
    // is hypot(a, b), so the filter's delay and the tone's phase do not affect it. `freq` must lie
    // strictly between 0 and 8 kHz: at either end the sine terms vanish and the determinant goes
    // to zero.
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (std::size_t m = from; m < to; ++m) {
        const double w = 2.0 * std::numbers::pi * freq * double(m) / kOutRate;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y[m] * s;
        yc += y[m] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    return std::hypot(a, b);
}

double rms(const std::vector<float>& y, std::size_t from, std::size_t to)
{
    // `to` must be greater than `from`, as the sum is divided by their difference.
    double sum = 0;
    for (std::size_t m = from; m < to; ++m)
        sum += double(y[m]) * y[m];
    return std::sqrt(sum / double(to - from));
}

void measure_quality(const InputCase& c)
{
    constexpr double amplitude = 0.5;
    constexpr double seconds = 0.5;
    // Half a second gives about 8000 outputs, so dropping 400 (25 ms) at each end leaves about
    // 7200 to measure.
    constexpr std::size_t margin = 400;  // outputs near the ends see the zero padding
    double worst_pass = 0, worst_pass_freq = 0;
    for (double f = 100; f <= 7000; f += 50) {
        const std::vector<float> y = tone_through(c, f, amplitude, seconds);
        const double dev = 20.0 * std::log10(fitted_amplitude(y, margin, y.size() - margin, f) / amplitude);
        // Compares magnitudes but stores the signed value, so the report tells a boost from a
        // loss.
        if (std::abs(dev) > std::abs(worst_pass)) {
            worst_pass = dev;
            worst_pass_freq = f;
        }
    }
    // Starts far below any real reading. Total silence gives minus infinity, which is not greater,
    // so the start value then stays.
    double worst_stop = -400, worst_stop_freq = 0;
    const double nyquist = c.rate / 2.0;
    // Nothing between 7 and 9 kHz is measured; that is the filter's transition around the 8 kHz
    // output limit. Both rates reach their Nyquist frequency exactly in 50 Hz steps (22050 and
    // 24000), which the equality test below needs.
    for (double f = 9000; f <= nyquist; f += 50) {
        const std::vector<float> y = tone_through(c, f, amplitude, seconds);
        // The tone's own level at the input, so the Nyquist tone (sampled at a phase) is fair.
        const double in_rms = amplitude * (f == nyquist ? std::abs(std::sin(0.7)) : std::sqrt(0.5));
        // What leaks through from above 8 kHz appears at a folded frequency, 9 kHz at 7 kHz for
        // instance. Total RMS catches it wherever it lands, where a fit at `f` would not.
        const double level = 20.0 * std::log10(rms(y, margin, y.size() - margin) / in_rms);
        if (level > worst_stop) {
            worst_stop = level;
            worst_stop_freq = f;
        }
    }
    std::printf("  passband 100 Hz..7 kHz: max deviation %.5f dB (at %.0f Hz)\n", worst_pass, worst_pass_freq);
    std::printf("  stopband 9 kHz..%.0f Hz: worst level %.1f dB (at %.0f Hz)\n", nyquist, worst_stop, worst_stop_freq);
}

void measure_speed(const InputCase& c)
{
    // A few seconds of varied input (tones and noise), reused cyclically.
    constexpr std::size_t ring_blocks = 48;
    std::vector<QByteArray> ring;
    // The fixed seed gives the same noise on every run. The ring is filled before the clock
    // starts, so making the input is not timed.
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> noise(-0.1, 0.1);
    for (std::size_t b = 0; b < ring_blocks; ++b) {
        ring.push_back(device_block(c, kBlockFrames, [&](std::size_t f) {
            const double t = double(b * kBlockFrames + f) / c.rate;
            // The 12 kHz tone lies above the output's range, giving the filter something to
            // remove. The sum peaks at 0.6 at most, so int16 input does not clip.
            return 0.3 * std::sin(2 * std::numbers::pi * 440 * t) + 0.2 * std::sin(2 * std::numbers::pi * 12000 * t) +
                   noise(rng);
        }));
    }

    Pipeline pipe{c.format, RationalResampler(c.rate, kOutRate), {}};
    std::vector<float> out;
    // Rounded up to whole blocks: 6460 at 44.1 kHz, which is 600.004 s. The speed is therefore
    // worked out from the block count, not from kRunSeconds.
    const auto total_blocks = static_cast<std::size_t>(std::ceil(kRunSeconds * c.rate / kBlockFrames));
    double checksum = 0;
    std::size_t produced = 0;
    long rss_after_warmup = 0;
    const long rss_start = peak_rss_kb();
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t b = 0; b < total_blocks; ++b) {
        // Emptied for each block so that memory does not grow with the length of the run.
        out.clear();
        pipe.run(ring[b % ring_blocks], out);
        produced += out.size();
        // Using an output value keeps the work from being optimised away. A block may yield
        // nothing, and back() on an empty vector is undefined.
        checksum += out.empty() ? 0.0 : out.back();
        if (b == total_blocks / 10)
            rss_after_warmup = peak_rss_kb();
    }
    out.clear();
    pipe.resampler.finish(out);
    produced += out.size();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double audio_seconds = double(total_blocks * kBlockFrames) / c.rate;
    const long rss_end = peak_rss_kb();
    std::printf("  %.0f s of audio in %.3f s: %.0fx real time (%zu outputs, checksum %.3f)\n", audio_seconds, elapsed,
                audio_seconds / elapsed, produced, checksum);
    // These are differences of a process-wide peak, so the second case shows growth only where it
    // exceeds what the first case already reached.
    std::printf("  peak RSS %ld KiB; growth %ld KiB over the run, %ld KiB after the first 10%%\n", rss_end,
                rss_end - rss_start, rss_end - rss_after_warmup);
}

}  // namespace

int main()
{
    const InputCase cases[] = {
        {"44.1 kHz stereo float", 44100, QAudioFormat::Float},
        {"48 kHz stereo int16", 48000, QAudioFormat::Int16},
    };
    for (const InputCase& c : cases) {
        // The first resampler of a ratio designs its filter; later ones reuse it.
        const auto design_start = std::chrono::steady_clock::now();
        RationalResampler probe(c.rate, kOutRate);
        const double design_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - design_start).count();
        std::printf("%s -> 16 kHz mono (up %d, down %d), %zu-frame blocks\n", c.name, probe.up(), probe.down(),
                    kBlockFrames);
        std::printf("  filter design %.2f ms\n", design_ms);
        measure_speed(c);
        measure_quality(c);
    }
    return 0;
}
