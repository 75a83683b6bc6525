#pragma once

#include "utils/outcome.h"

#include <QString>

typedef struct _XDisplay Display;

namespace ambrel {

// A connection of one's own to the X display $DISPLAY names. `needs` says what is
// missing when DISPLAY is not set ("Global shortcuts need an X11 display, ...").
Outcome<Display*> open_x11_display(const QString& needs);

// What typing into other applications lacks without DISPLAY.
inline const QString X11_TYPING_NEEDS =
    QStringLiteral("Typing into other applications needs an X11 display, and DISPLAY is not set.");

}  // namespace ambrel
