#pragma once

#include "audio/audio_input.h"
#include "audio/two_stream_mixer.h"
#include "records/settings_state.h"
#include "sound_server/pulse_capture.h"

#include <memory>
#include <vector>

namespace ambrel {

class PcmPipe;

// The computer's sound (the default output's monitor), alone or mixed with the
// default microphone, from the sound server. Capture runs on libpulse's thread;
// the recorder reads 16 kHz mono Int16 from a pipe on its own.
class PulseAudioInput : public AudioInput {
    Q_OBJECT
public:
    // `source` is System or Both.
    explicit PulseAudioInput(AudioSource source, QObject* parent = nullptr);
    ~PulseAudioInput() override;

    Outcome<QAudioFormat> select_default() override;
    Outcome<QIODevice*> start() override;
    void end_capture() override;
    void stop() override;

private:
    const AudioSource source_;
    PulseCapture capture_;
    // A child; set before the capture starts and dropped after it ends, so the
    // capture thread never sees it change.
    PcmPipe* pipe_ = nullptr;
    // Touched on the capture thread only, or under its lock in end_capture().
    std::unique_ptr<TwoStreamMixer> mixer_;
    std::vector<float> mixed_;

    void _release();
    std::vector<PulseCapture::Device> _devices() const;
    void _on_block(int index, std::span<const float> samples, double captured_at);
    void _hand_over(std::span<const float> samples);
};

}  // namespace ambrel
