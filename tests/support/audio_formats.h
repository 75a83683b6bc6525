#pragma once

#include <QAudioFormat>

namespace ambrel::test {

// A device format as an audio input reports it.
inline QAudioFormat audio_format(int rate, int channels, QAudioFormat::SampleFormat sample_format)
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleFormat(sample_format);
    return format;
}

}  // namespace ambrel::test
