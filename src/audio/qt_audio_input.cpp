/*
 * Captures from the system's default microphone through Qt and hands the caller a stream to read.
 * select_default() stores the device and format that start() then opens, so it has to succeed
 * first. While a source exists, its state changes and a periodic look at the input list can both
 * emit lost(). Neither ends the capture; stop() does that.
 */
#include "audio/qt_audio_input.h"

#include "audio/audio_format.h"

#include <QAudioSource>
#include <QMediaDevices>
#include <QTimer>

namespace ambrel {

namespace {

constexpr int kBufferBytes = 4096;
// Qt 6.4 on PulseAudio updates the input list without telling QMediaDevices, so the
// list is also looked at while capturing.
constexpr int kPresenceCheckMs = 500;

}  // namespace

QtAudioInput::QtAudioInput(QObject* parent)
    : AudioInput(parent), devices_(new QMediaDevices(this)), presence_timer_(new QTimer(this))
{
    connect(devices_, &QMediaDevices::audioInputsChanged, this, &QtAudioInput::_check_device_present);
    presence_timer_->setInterval(kPresenceCheckMs);
    connect(presence_timer_, &QTimer::timeout, this, &QtAudioInput::_check_device_present);
}

QtAudioInput::~QtAudioInput()
{
    stop();
}

QAudioFormat QtAudioInput::requested_format()
{
    QAudioFormat format;
    format.setSampleRate(SAMPLE_RATE);
    format.setChannelCount(CHANNELS);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

Outcome<QAudioFormat> QtAudioInput::select_default()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return Failure::error(no_microphone_text());
    device_ = device;
    const QAudioFormat requested = requested_format();
    // The fallback may differ in rate, channels or sample type, so callers must interpret the
    // stream by the returned format.
    format_ = device.isFormatSupported(requested) ? requested : device.preferredFormat();
    return format_;
}

Outcome<QIODevice*> QtAudioInput::start()
{
    stop();
    const Failure no_stream = Failure::error(microphone_refused_text());
    // device_ stays null until select_default() has found an input; a later failed selection keeps
    // the earlier device and format.
    if (device_.isNull())
        return no_stream;
    source_ = new QAudioSource(device_, format_, this);
    source_->setBufferSize(kBufferBytes);
    QIODevice* stream = source_->start();
    if (!stream) {
        stop();
        return no_stream;
    }
    // Connected only after start() has succeeded, so a failure to open is reported by the return
    // value and not also by lost().
    connect(source_, &QAudioSource::stateChanged, this, &QtAudioInput::_check_source_state);
    presence_timer_->start();
    return stream;
}

void QtAudioInput::stop()
{
    presence_timer_->stop();
    if (!source_)
        return;
    QAudioSource* source = source_;
    // Cleared before the source is stopped, so a check or a second stop() that runs meanwhile
    // finds nothing to act on.
    source_ = nullptr;
    disconnect(source, nullptr, this, nullptr);
    source->stop();
    // Its stream may still be on the stack of a read handler; delete both later.
    source->deleteLater();
}

void QtAudioInput::_check_source_state()
{
    // A stop without an error is not a loss.
    if (source_ && source_->state() == QAudio::StoppedState && source_->error() != QAudio::NoError)
        emit lost(microphone_lost_text());
}

void QtAudioInput::_check_device_present()
{
    if (!source_)
        return;
    for (const QAudioDevice& input : QMediaDevices::audioInputs()) {
        if (input.id() == device_.id())
            return;
    }
    emit lost(microphone_lost_text());
}

}  // namespace ambrel
