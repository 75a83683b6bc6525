/*
 * Turns captured blocks into 16-bit mono at SAMPLE_RATE: whole frames are decoded to floats, mixed
 * to one channel and resampled if the rates differ. Unfinished frames and the resampler carry over
 * between blocks, so blocks must arrive in order, with finish() last.
 */
#include "audio/device_audio_converter.h"

#include "audio/audio_format.h"
#include "audio/pcm_convert.h"

#include <algorithm>

namespace ambrel {

// The lower bounds of 1 keep `frame_bytes_` from being zero, as convert() divides by it.
DeviceAudioConverter::DeviceAudioConverter(const QAudioFormat& format)
    : sample_format_(format.sampleFormat()),
      channels_(std::max(1, format.channelCount())),
      frame_bytes_(std::max(1, format.bytesPerSample()) * std::max(1, format.channelCount())),
      raw_(format.sampleFormat() == QAudioFormat::Unknown)
{
    const int rate = format.sampleRate();
    if (!raw_ && rate > 0 && rate != SAMPLE_RATE)
        resampler_.emplace(rate, SAMPLE_RATE);
}

QByteArray DeviceAudioConverter::convert(const QByteArray& block)
{
    if (raw_)
        return block;
    QByteArray data = leftover_.isEmpty() ? block : leftover_ + block;
    // With 4-byte frames, 10 bytes give 8 to convert now and 2 to put before the next block.
    const qsizetype whole = data.size() - data.size() % frame_bytes_;
    leftover_ = data.mid(whole);
    data.truncate(whole);
    if (data.isEmpty())
        return {};
    if (sample_format_ == QAudioFormat::Int16 && channels_ == CHANNELS && !resampler_)
        return data;

    const std::vector<float> samples = pcm::decode_samples(data, sample_format_);
    mono_.clear();
    pcm::mix_to_mono_into(samples, channels_, mono_);
    if (!resampler_)
        return pcm::to_int16_bytes(mono_);
    resampled_.clear();
    resampler_->process(mono_, resampled_);
    return pcm::to_int16_bytes(resampled_);
}

QByteArray DeviceAudioConverter::finish()
{
    // No further block will complete a partial frame, so it is dropped.
    leftover_.clear();
    if (!resampler_)
        return {};
    resampled_.clear();
    resampler_->finish(resampled_);
    return pcm::to_int16_bytes(resampled_);
}

}  // namespace ambrel
