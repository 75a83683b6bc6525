#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

typedef struct _XDisplay Display;

namespace ambrel::test {

// Presses (`down`) or lets go of the key of `keysym` on `display`, through XTest.
void x11_key(Display* display, unsigned long keysym, bool down);
void x11_tap(Display* display, unsigned long keysym);

// The tests' own text field (helpers/text_field) on an X display, holding the focus;
// what was typed into it is read back through keys on the same display.
class X11TextField {
public:
    X11TextField() = default;
    ~X11TextField();
    X11TextField(const X11TextField&) = delete;
    X11TextField& operator=(const X11TextField&) = delete;

    // Empty once the field runs on `display_name` with the focus; else why not.
    QString start(const QByteArray& display_name);
    // Everything typed so far: F12 comes after every key typed before it, so the
    // field has them all when it answers.
    QString text(Display* display);
    void clear(Display* display);

private:
    QByteArray _read_line();

    QProcess process_;
};

}  // namespace ambrel::test
