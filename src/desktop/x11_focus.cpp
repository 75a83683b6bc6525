/*
 * Reads and sets the X input focus over a connection that is opened on first use, kept for later
 * calls and closed by the destructor.
 */
#include "desktop/x11_focus.h"

#include "desktop/x11_display.h"
#include "desktop/x11_error_trap.h"

#include <QByteArray>
#include <QString>

// After Qt's headers: Xlib's macros clash with them.
#include <X11/Xlib.h>

namespace ambrel {

X11Focus::X11Focus() = default;

X11Focus::~X11Focus()
{
    if (display_ != nullptr)
        XCloseDisplay(display_);
}

Outcome<bool> X11Focus::_connect()
{
    // A failed attempt leaves the pointer null, so the next call tries again.
    if (display_ != nullptr)
        return true;
    const Outcome<Display*> opened = open_x11_display(X11_TYPING_NEEDS);
    if (!opened)
        return Failure::error(opened.error());
    display_ = *opened;
    return true;
}

std::optional<quint64> X11Focus::focused()
{
    if (!_connect())
        return std::nullopt;
    Window window = 0;
    int revert = 0;
    XGetInputFocus(display_, &window, &revert);
    // Neither value is a real window that focus could later be given back to.
    if (window == None || window == PointerRoot)
        return std::nullopt;
    return quint64(window);
}

Outcome<bool> X11Focus::focus(quint64 window)
{
    if (const Outcome<bool> connected = _connect(); !connected)
        return connected;
    if (focused() == window)
        return true;
    X11ErrorTrap trap(display_);
    XSetInputFocus(display_, Window(window), RevertToParent, CurrentTime);
    // XSetInputFocus returns before the server has judged the request, so only the sync reveals a
    // refusal.
    if (trap.sync() != 0)
        return Failure::error(QStringLiteral("The window that had the focus is gone."));
    return true;
}

}  // namespace ambrel
