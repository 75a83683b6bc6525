#pragma once

#include "utils/outcome.h"

#include <QtGlobal>
#include <optional>

typedef struct _XDisplay Display;

namespace ambrel {

// Which window of the X display named by $DISPLAY has the keyboard focus, and giving
// it back to one, on a connection of its own.
class X11Focus {
public:
    X11Focus();
    ~X11Focus();
    X11Focus(const X11Focus&) = delete;
    X11Focus& operator=(const X11Focus&) = delete;

    // The focused window; absent without a display, or when the focus is on no
    // window or follows the pointer.
    std::optional<quint64> focused();
    // Gives `window` the focus unless it has it; fails when it is gone or unmapped.
    Outcome<bool> focus(quint64 window);

private:
    Outcome<bool> _connect();

    Display* display_ = nullptr;
};

}  // namespace ambrel
