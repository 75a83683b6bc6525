#pragma once

#include "utils/outcome.h"

#include <QAudioFormat>
#include <QIODevice>
#include <QObject>
#include <QString>

namespace ambrel {

// One of the system's audio inputs as the recorder uses it: pick the device and its
// format, start capturing into a stream read in pull mode, stop. Replaced by a
// scripted input in tests.
class AudioInput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // What the window says of the microphone, whichever input records it.
    static QString no_microphone_text() { return QStringLiteral("No audio input device available."); }
    static QString microphone_refused_text() { return QStringLiteral("Unable to access microphone stream."); }
    static QString microphone_lost_text() { return QStringLiteral("The microphone was disconnected."); }

    // Takes the current default device and the format it will deliver (16 kHz mono
    // Int16 when the device supports it, else its preferred format); or the text
    // saying why there is none.
    virtual Outcome<QAudioFormat> select_default() = 0;
    // Starts capturing from the selected device; the stream to read, or why not. The
    // stream stays valid until stop().
    virtual Outcome<QIODevice*> start() = 0;
    // Ends capturing but leaves what was captured in the stream, to be read before
    // stop(). Inputs that hold nothing back need not do anything.
    virtual void end_capture() {}
    // Stops capturing and releases the source and its stream.
    virtual void stop() = 0;

signals:
    // The running capture ended by itself (a device failed or was removed); `reason`
    // is the text to show.
    void lost(const QString& reason);
};

}  // namespace ambrel
