#pragma once

#include "audio/audio_input.h"

#include <QAudioDevice>
#include <QPointer>

class QAudioSource;
class QMediaDevices;
class QTimer;

namespace ambrel {

// The default input through Qt Multimedia: a QAudioSource in pull mode with a
// 4096-byte buffer. Reports lost() when the source stops with an error or the
// device leaves the system's list of inputs. Deleting a QAudioSource may run a
// nested event loop (Qt 6.4 on PulseAudio), so owners stop their timers first.
class QtAudioInput : public AudioInput {
    Q_OBJECT
public:
    explicit QtAudioInput(QObject* parent = nullptr);
    ~QtAudioInput() override;

    Outcome<QAudioFormat> select_default() override;
    Outcome<QIODevice*> start() override;
    void stop() override;

    // The format asked of every device first.
    static QAudioFormat requested_format();

private:
    QMediaDevices* devices_;
    QTimer* presence_timer_;
    QAudioDevice device_;
    QAudioFormat format_;
    QPointer<QAudioSource> source_;

    void _check_source_state();
    void _check_device_present();
};

}  // namespace ambrel
