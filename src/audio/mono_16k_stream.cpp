#include "audio/mono_16k_stream.h"

#include "audio/audio_format.h"
#include "audio/pcm_convert.h"
#include "audio/rational_resampler.h"
#include "utils/formatting.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <stdexcept>

namespace ambrel {
namespace {

constexpr sf_count_t kBlockFrames = 16384;

// The recogniser gets samples within full scale, as the 16-bit conversion of an
// import does. Float files may hold any bit pattern: NaN becomes silence and values
// beyond full scale are clipped before the channel mix and the resampler's sums,
// where near-FLT_MAX values would overflow to infinity. The resampler's output is
// clipped again, since its filter overshoots near full scale by a few percent.
void clip_to_full_scale(std::span<float> samples)
{
    for (float& s : samples)
        s = std::isnan(s) ? 0.0f : std::clamp(s, -1.0f, 1.0f);
}

}  // namespace

void stream_mono_16k(SoundFile& file, const std::function<void(std::span<const float>)>& sink,
                     const AudioAbortCheck& abort_check)
{
    file.check_supported();
    const int channels = file.channels();
    std::optional<RationalResampler> resampler;
    if (file.sample_rate() != SAMPLE_RATE)
        resampler.emplace(file.sample_rate(), SAMPLE_RATE);

    std::vector<float> frames(static_cast<std::size_t>(kBlockFrames) * static_cast<std::size_t>(channels));
    std::vector<float> mono;
    std::vector<float> out;
    mono.reserve(static_cast<std::size_t>(kBlockFrames));
    const bool is_float = file.subtype() == SF_FORMAT_FLOAT || file.subtype() == SF_FORMAT_DOUBLE;
    for (;;) {
        if (abort_check && abort_check())
            throw AudioAbortedError();
        const sf_count_t read = file.read_float_frames(frames.data(), kBlockFrames);
        if (read <= 0)
            break;
        const std::span<float> block(frames.data(), static_cast<std::size_t>(read) * static_cast<std::size_t>(channels));
        if (is_float)
            clip_to_full_scale(block);
        std::span<const float> samples = block;
        if (channels > 1) {
            mono.clear();
            pcm::mix_to_mono_into(block, channels, mono);
            samples = mono;
        }
        if (resampler) {
            out.clear();
            resampler->process(samples, out);
            clip_to_full_scale(out);
            samples = out;
        }
        if (!samples.empty())
            sink(samples);
    }
    if (resampler) {
        out.clear();
        resampler->finish(out);
        clip_to_full_scale(out);
        if (!out.empty())
            sink(out);
    }
}

std::vector<float> load_mono_16k(const QString& path, const AudioAbortCheck& abort_check)
{
    SoundFile file(path);
    file.check_supported();
    std::vector<float> samples;
    try {
        // The header only sizes the first allocation, and only when the file is big
        // enough to hold what it claims (generously, for compressed formats): some
        // streams report no real length (SF_COUNT_MAX) and a header may lie.
        const qint64 file_bytes = QFileInfo(path).size();
        if (file.frames() > 0) {
            const auto frames = static_cast<std::size_t>(std::min<sf_count_t>(file.frames(), file_bytes * 16));
            samples.reserve(file.sample_rate() == SAMPLE_RATE
                                ? frames
                                : RationalResampler::output_length(frames, file.sample_rate(), SAMPLE_RATE));
        }
        stream_mono_16k(
            file, [&samples](std::span<const float> block) { samples.insert(samples.end(), block.begin(), block.end()); },
            abort_check);
    } catch (const std::bad_alloc&) {
        const double ms = static_cast<double>(file.frames()) / file.sample_rate() * 1000.0;
        throw std::runtime_error(QStringLiteral("Not enough memory to load %1 (%2)")
                                     .arg(QFileInfo(path).fileName(), format_duration(ms))
                                     .toStdString());
    }
    return samples;
}

}  // namespace ambrel
