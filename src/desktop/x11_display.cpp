/*
 * Opens an Xlib connection from DISPLAY, telling an unset or empty variable apart from a server
 * that does not answer.
 */
#include "desktop/x11_display.h"

#include <QByteArray>

// After Qt's headers: Xlib's macros clash with them.
#include <X11/Xlib.h>

namespace ambrel {

Outcome<Display*> open_x11_display(const QString& needs)
{
    const QByteArray name = qgetenv("DISPLAY");
    if (name.isEmpty())
        return Failure::error(needs);
    Display* display = XOpenDisplay(name.constData());
    if (display == nullptr)
        return Failure::error(QStringLiteral("Could not connect to the X11 display %1.").arg(QString::fromLocal8Bit(name)));
    // The caller owns the connection and must close it.
    return display;
}

}  // namespace ambrel
