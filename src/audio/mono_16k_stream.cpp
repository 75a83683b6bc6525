#include "audio/mono_16k_stream.h"

#include "audio/audio_format.h"
#include "audio/pcm_convert.h"
#include "audio/rational_resampler.h"
#include "audio/sound_file.h"

#include <algorithm>
#include <optional>

namespace ambrel {
namespace {

constexpr sf_count_t kBlockFrames = 16384;

}  // namespace

void stream_mono_16k(SoundFile& file, const std::function<void(std::span<const float>)>& sink)
{
    const int channels = std::max(1, file.channels());
    std::optional<RationalResampler> resampler;
    if (file.sample_rate() > 0 && file.sample_rate() != SAMPLE_RATE)
        resampler.emplace(file.sample_rate(), SAMPLE_RATE);

    std::vector<float> frames(static_cast<std::size_t>(kBlockFrames) * static_cast<std::size_t>(channels));
    std::vector<float> mono;
    std::vector<float> out;
    mono.reserve(static_cast<std::size_t>(kBlockFrames));
    for (;;) {
        const sf_count_t read = file.read_float_frames(frames.data(), kBlockFrames);
        if (read <= 0)
            break;
        const std::span<const float> block(frames.data(), static_cast<std::size_t>(read) * static_cast<std::size_t>(channels));
        std::span<const float> samples = block;
        if (channels > 1) {
            mono.clear();
            pcm::mix_to_mono_into(block, channels, mono);
            samples = mono;
        }
        if (resampler) {
            out.clear();
            resampler->process(samples, out);
            samples = out;
        }
        if (!samples.empty())
            sink(samples);
    }
    if (resampler) {
        out.clear();
        resampler->finish(out);
        if (!out.empty())
            sink(out);
    }
}

std::vector<float> load_mono_16k(const QString& path)
{
    SoundFile file(path);
    std::vector<float> samples;
    // Some streams report no real length (SF_COUNT_MAX), so the header only sizes
    // the first allocation up to a bound.
    constexpr std::size_t kMaxReserve = std::size_t{4} * 3600 * SAMPLE_RATE;
    if (file.frames() > 0 && file.sample_rate() > 0) {
        const int rate = file.sample_rate();
        const auto frames = static_cast<std::size_t>(std::min<sf_count_t>(file.frames(), sf_count_t{kMaxReserve} * 4));
        samples.reserve(std::min(kMaxReserve, rate == SAMPLE_RATE ? frames
                                                                  : RationalResampler::output_length(frames, rate, SAMPLE_RATE)));
    }
    stream_mono_16k(file, [&samples](std::span<const float> block) {
        samples.insert(samples.end(), block.begin(), block.end());
    });
    return samples;
}

}  // namespace ambrel
