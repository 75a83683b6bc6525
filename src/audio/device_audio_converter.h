#pragma once

#include "audio/rational_resampler.h"

#include <QAudioFormat>
#include <QByteArray>
#include <optional>
#include <vector>

namespace ambrel {

// Turns what one recording's input device delivers, block by block, into 16 kHz
// mono signed 16-bit little-endian PCM. One converter lives for one recording:
// the bytes of an incomplete frame wait for the next block and the resampler keeps
// its state across blocks, so the output is one continuous signal whatever sizes
// the device reads have. Output lengths per block may differ by a sample from
// ceil(n * up / down); the total after finish() does not drift.
//
// 16 kHz mono Int16 passes through unchanged (whole samples only), and an Unknown
// sample format passes through raw, as the device gave it.
class DeviceAudioConverter {
public:
    explicit DeviceAudioConverter(const QAudioFormat& format);

    // The converted PCM of one device block; empty while it completes no output sample.
    QByteArray convert(const QByteArray& block);
    // The samples the resampler still holds back; the bytes of an incomplete last
    // frame are dropped. Call once, at the end of the recording.
    QByteArray finish();

private:
    QAudioFormat::SampleFormat sample_format_;
    int channels_;
    int frame_bytes_;
    bool raw_;  // Unknown sample format: no frame size to respect
    std::optional<RationalResampler> resampler_;
    QByteArray leftover_;
    std::vector<float> mono_;
    std::vector<float> resampled_;
};

}  // namespace ambrel
