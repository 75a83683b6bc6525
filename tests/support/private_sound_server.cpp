/*
 * Points the process's environment at a temporary folder and runs a PulseAudio daemon inside it.
 * The constructor fixes the socket path and client settings as environment variables, which the
 * programs launched by run() inherit, so start() and stop() reach the same daemon without passing
 * an address. stop() looks for the pid file through XDG_RUNTIME_DIR, which must still hold the
 * constructor's value by then.
 */
#include "support/private_sound_server.h"

#include "support/test_files.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <csignal>

namespace ambrel::test {

PrivateSoundServer::PrivateSoundServer()
{
    if (!root_.isValid())
        return;
    const QString runtime = root_.filePath("runtime");
    const QString home = root_.filePath("home");
    QDir().mkpath(runtime);
    QDir().mkpath(home + "/.config");
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    write_file(root_.filePath("client.conf"), "autospawn = no\n");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + "/.config"));
    qputenv("PULSE_SERVER", QFile::encodeName("unix:" + runtime + "/pulse/native"));
    qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(root_.filePath("client.conf")));
    // Nor does it announce itself on the user's session bus.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Either variable would override the server's default device for a client, bypassing vsink or
    // vmic.
    qunsetenv("PULSE_SINK");
    qunsetenv("PULSE_SOURCE");
}

QString PrivateSoundServer::start()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
        return QStringLiteral("the pulseaudio binary is not installed");
    if (!root_.isValid())
        return QStringLiteral("no private folder");
    // The launching process returns once the daemon is up, so run() can wait for it. The null sink
    // loads before the source that remaps its monitor.
    const QString failed = run("pulseaudio", {"--daemonize=yes", "--exit-idle-time=-1", "-n",
                                              "--load=module-native-protocol-unix",
                                              "--load=module-null-sink sink_name=vsink",
                                              "--load=module-always-sink",
                                              "--load=module-remap-source master=vsink.monitor source_name=vmic "
                                              "source_properties=device.description=VirtualMic"});
    if (!failed.isEmpty())
        return failed;
    // Set before the first answer, so stop() also ends a daemon that never replied.
    started_ = true;
    QDeadlineTimer deadline(10000);
    while (!run("pactl", {"info"}).isEmpty()) {
        if (deadline.hasExpired())
            return QStringLiteral("the server never answered");
        QThread::msleep(50);
    }
    return run("pactl", {"set-default-source", "vmic"});
}

void PrivateSoundServer::stop()
{
    if (!started_)
        return;
    started_ = false;
    // Read before the kill, since a daemon removes its pid file on exit.
    const QByteArray pid = read_file(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/pulse/pid").trimmed();
    run("pulseaudio", {"--kill"});
    bool ok = false;
    const int id = pid.toInt(&ok);
    if (ok && id > 0) {
        QDeadlineTimer deadline(5000);
        // Signal 0 delivers nothing and just tests whether the process exists; one still there
        // after 5 s gets SIGKILL.
        while (::kill(id, 0) == 0 && !deadline.hasExpired())
            QThread::msleep(20);
        if (::kill(id, 0) == 0)
            ::kill(id, SIGKILL);
    }
}

QString PrivateSoundServer::run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    // A program that fails to start leaves no stderr, so errorString() gives the reason.
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString err = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return program + ": " + (err.isEmpty() ? process.errorString() : err);
    }
    return {};
}

}  // namespace ambrel::test
