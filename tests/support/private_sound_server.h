#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace ambrel::test {

// A private PulseAudio server: a null sink "vsink" as the default output, whose
// monitor is the default input "vmic" (what is played is heard). Its folders and
// environment are set at construction, before the application object exists, so Qt
// Multimedia and every pa* tool reach this server only; a client never spawns one
// of its own, and a user's server is never touched.
class PrivateSoundServer {
public:
    PrivateSoundServer();
    ~PrivateSoundServer() { stop(); }

    // Empty when the server runs; else why not. "the pulseaudio binary is not
    // installed" starts the text when it cannot run here at all.
    QString start();
    void stop();
    QString folder() const { return root_.path(); }

    // Empty on success, else the program's error output.
    static QString run(const QString& program, const QStringList& args);

private:
    QTemporaryDir root_;
    bool started_ = false;
};

}  // namespace ambrel::test
