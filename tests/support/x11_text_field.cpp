/*
 * Runs a helper program as a child process on an X display and talks to it in two ways: requests
 * go in as faked key presses, and answers come back as lines on its standard output. `start` must
 * succeed before `text` is called, since the answer is read from that child.
 */
#include "support/x11_text_field.h"

#include "support/test_paths.h"

#include <QDeadlineTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace ambrel::test {

void x11_key(Display* display, unsigned long keysym, bool down)
{
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), down ? True : False, CurrentTime);
    // XSync flushes Xlib's buffer and waits for the server, so the key has been sent before a
    // caller waits for an answer.
    XSync(display, False);
}

void x11_tap(Display* display, unsigned long keysym)
{
    x11_key(display, keysym, true);
    x11_key(display, keysym, false);
}

X11TextField::~X11TextField()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        process_.waitForFinished();
    }
}

QString X11TextField::start(const QByteArray& display_name)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", QString::fromLatin1(display_name));
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(bin_dir() + "/text_field", {});
    if (!process_.waitForStarted())
        return process_.errorString();
    const QByteArray line = _read_line();
    return line == "ready" ? QString() : QStringLiteral("the text field said \"%1\"").arg(QString::fromUtf8(line));
}

QString X11TextField::text(Display* display)
{
    x11_tap(display, XK_F12);
    return QString::fromUtf8(QByteArray::fromBase64(_read_line()));
}

void X11TextField::clear(Display* display)
{
    x11_tap(display, XK_F11);
}

QByteArray X11TextField::_read_line()
{
    QDeadlineTimer deadline(20000);
    // The wait ends at a full line, after 20 s or when the child exits; without a line the result
    // may be empty.
    while (!process_.canReadLine() && !deadline.hasExpired() && process_.state() == QProcess::Running)
        process_.waitForReadyRead(100);
    return process_.readLine().trimmed();
}

}  // namespace ambrel::test
