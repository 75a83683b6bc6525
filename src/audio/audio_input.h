#pragma once

#include <QAudioFormat>
#include <QIODevice>
#include <QObject>
#include <optional>

namespace ambrel {

// The system's default audio input as the recorder uses it: pick the device and its
// format, start capturing into a stream read in pull mode, stop. Replaced by a
// scripted input in tests.
class AudioInput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Takes the current default input and the format it will deliver (16 kHz mono
    // Int16 when the device supports it, else its preferred format); none when the
    // system has no input device.
    virtual std::optional<QAudioFormat> select_default() = 0;
    // Starts capturing from the selected device; the stream to read, or null when
    // the device gives none. The stream stays valid until stop().
    virtual QIODevice* start() = 0;
    // Stops capturing and releases the source and its stream.
    virtual void stop() = 0;

signals:
    // The running capture ended by itself: the device failed or was removed.
    void lost();
};

}  // namespace ambrel
