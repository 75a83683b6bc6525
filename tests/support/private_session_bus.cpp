/*
 * Writes a bus configuration into a temporary folder, runs dbus-daemon on it and keeps the address
 * the daemon prints for clients to connect to. The folder holds the socket, the configuration and
 * the daemon's log, so the destructor ends the process in its body, before the members and the
 * folder go. start() returns its failures as text, and the address is set only once every step has
 * succeeded.
 */
#include "support/private_session_bus.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <csignal>
#include <sys/prctl.h>

namespace ambrel::test {
namespace {

// A session bus that lets everyone talk to and own anything, and starts nothing.
constexpr char CONFIG[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

PrivateSessionBus::~PrivateSessionBus()
{
    if (daemon_.state() == QProcess::NotRunning)
        return;
    // SIGTERM lets the daemon exit by itself; SIGKILL follows only after five seconds, and the
    // second wait collects the killed process before the QProcess member is destroyed.
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) {
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
}

QString PrivateSessionBus::start()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty())
        return QStringLiteral("dbus-daemon is not installed");
    if (!dir_.isValid())
        return QStringLiteral("No temporary folder for the bus: %1").arg(dir_.errorString());
    QFile config(dir_.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly)
        || config.write(QString::fromLatin1(CONFIG).arg(dir_.path()).toUtf8()) < 0 || !config.flush())
        return QStringLiteral("Could not write %1: %2").arg(config.fileName(), config.errorString());
    config.close();
    // Ends with the test even when the test is killed.
    daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The daemon's complaints (as root, that it may not raise its descriptor
    // limit) are kept for when it fails.
    const QString log = dir_.filePath(QStringLiteral("daemon.log"));
    daemon_.setStandardErrorFile(log);
    const auto failed = [&log](const QString& why) {
        QFile messages(log);
        return messages.open(QIODevice::ReadOnly) ? why + ": " + QString::fromUtf8(messages.readAll()).trimmed() : why;
    };
    // With --nofork the daemon stays the direct child, which terminate() and the parent-death
    // signal both rely on. The address goes to standard output, apart from the log.
    daemon_.start(program, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--print-address"),
                            QStringLiteral("--nofork")});
    if (!daemon_.waitForStarted(10000))
        return failed(QStringLiteral("dbus-daemon did not start (%1)").arg(daemon_.errorString()));
    const QDeadlineTimer deadline(10000);
    // Output can arrive in pieces, so this waits for a whole line. One deadline spans all rounds,
    // ten seconds in total, and a daemon that exits early makes waitForReadyRead fail without
    // using up that time.
    while (!daemon_.canReadLine()) {
        if (deadline.hasExpired() || !daemon_.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return failed(QStringLiteral("dbus-daemon printed no address"));
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    return {};
}

}  // namespace ambrel::test
