#include "sound_server/pulse_audio_input.h"

#include "audio/pcm_convert.h"
#include "audio/pcm_pipe.h"
#include "audio/qt_audio_input.h"

namespace ambrel {

PulseAudioInput::PulseAudioInput(AudioSource source, QObject* parent) : AudioInput(parent), source_(source) {}

PulseAudioInput::~PulseAudioInput()
{
    stop();
}

std::vector<PulseCapture::Device> PulseAudioInput::_devices() const
{
    // The microphone is the mixer's stream 0, its reference: the user's words keep
    // their own clock.
    if (source_ == AudioSource::Both)
        return {PulseCapture::Device::Microphone, PulseCapture::Device::ComputerSound};
    return {PulseCapture::Device::ComputerSound};
}

Outcome<QAudioFormat> PulseAudioInput::select_default()
{
    stop();
    if (const Outcome<bool> opened = capture_.open(_devices()); !opened)
        return Failure::error(opened.error());
    return QtAudioInput::requested_format();
}

Outcome<QIODevice*> PulseAudioInput::start()
{
    // No handler of an earlier capture may still reach the pipe released here.
    capture_.finish();
    _release();
    if (!capture_.opened()) {
        if (const Outcome<bool> opened = capture_.open(_devices()); !opened)
            return Failure::error(opened.error());
    }
    pipe_ = new PcmPipe(this);
    mixer_ = source_ == AudioSource::Both ? std::make_unique<TwoStreamMixer>() : nullptr;
    PulseCapture::Handlers handlers;
    handlers.block = [this](int index, std::span<const float> samples, double captured_at) {
        _on_block(index, samples, captured_at);
    };
    handlers.failed = [this](const QString& reason) {
        QMetaObject::invokeMethod(this, [this, reason] { emit lost(reason); }, Qt::QueuedConnection);
    };
    if (const Outcome<bool> started = capture_.start(std::move(handlers)); !started) {
        stop();
        return Failure::error(started.error());
    }
    return static_cast<QIODevice*>(pipe_);
}

void PulseAudioInput::end_capture()
{
    capture_.finish();
    if (mixer_) {
        // The capture thread is done with the mixer: what it held back is the end.
        mixed_.clear();
        mixer_->finish(mixed_);
        _hand_over(mixed_);
    }
}

void PulseAudioInput::stop()
{
    capture_.close();
    _release();
}

void PulseAudioInput::_release()
{
    mixer_.reset();
    if (pipe_) {
        // The recorder may still be inside a read of it.
        pipe_->deleteLater();
        pipe_ = nullptr;
    }
}

void PulseAudioInput::_on_block(int index, std::span<const float> samples, double captured_at)
{
    if (!mixer_) {
        _hand_over(samples);
        return;
    }
    mixer_->push(index, samples, captured_at);
    mixed_.clear();
    mixer_->take(mixed_);
    _hand_over(mixed_);
}

void PulseAudioInput::_hand_over(std::span<const float> samples)
{
    if (!samples.empty() && pipe_)
        pipe_->append(pcm::to_int16_bytes(samples));
}

}  // namespace ambrel
