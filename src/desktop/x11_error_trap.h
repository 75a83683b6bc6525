#pragma once

typedef struct _XDisplay Display;

namespace ambrel {

// Catches the X protocol errors of one connection while it lives, in place of Xlib's
// default handler, which prints the error and ends the process. Xlib's handler is one
// for the whole process: errors of other connections go on to the handler set before.
// Traps nest; the innermost one of a connection gets its errors.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits until the server has handled every request sent so far and returns the
    // first error code it answered since the trap was set or last synced (0: none).
    int sync();

private:
    friend struct X11ErrorTrapAccess;

    Display* display_;
    X11ErrorTrap* outer_;
    int error_ = 0;
};

}  // namespace ambrel
