/*
 * Runs Xvfb as a child process and points this process's DISPLAY at it until it is stopped.
 * start() replaces DISPLAY only after the server has reported its number, and stop() ends the
 * server before putting the earlier value back. A non-empty display_ marks that there is something
 * to undo, so a second stop() does nothing.
 */
#include "support/private_x_server.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <csignal>
#include <sys/prctl.h>

namespace ambrel::test {

PrivateXServer::~PrivateXServer()
{
    stop();
}

bool PrivateXServer::installed()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
}

QString PrivateXServer::start()
{
    if (!installed())
        return QStringLiteral("Xvfb is not installed");
    // The server writes the display number it chose to standard output; -noreset keeps
    // its keyboard map when the last client leaves.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset"});
    if (!process_.waitForStarted(10000))
        return QStringLiteral("Xvfb did not start: %1").arg(process_.errorString());
    QDeadlineTimer deadline(20000);
    while (!process_.canReadLine()) {
        if (process_.state() != QProcess::Running || deadline.hasExpired())
            return QStringLiteral("Xvfb named no display: %1").arg(QString::fromLocal8Bit(process_.readAllStandardError()));
        // Short waits let the loop notice an exited server or the deadline; a timeout here just
        // means another round.
        process_.waitForReadyRead(100);
    }
    // A printed line of "99" and a newline becomes ":99".
    display_ = ':' + process_.readLine().trimmed();
    // Kept apart from the value, since an unset and an empty DISPLAY both read back as an empty
    // array.
    had_display_ = qEnvironmentVariableIsSet("DISPLAY");
    saved_display_ = qgetenv("DISPLAY");
    qputenv("DISPLAY", display_);
    return {};
}

void PrivateXServer::stop()
{
    if (display_.isEmpty())
        return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished();
    }
    display_.clear();
    if (had_display_)
        qputenv("DISPLAY", saved_display_);
    else
        qunsetenv("DISPLAY");
}

}  // namespace ambrel::test
