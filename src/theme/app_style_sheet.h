#pragma once

#include "theme/theme.h"

#include <QString>

namespace ambrel {

// The one style sheet of the application for `theme`. Rules are keyed on object
// names and on dynamic properties that widgets set (and re-polish on change):
// "variant" on push buttons, "textRole" on labels, "role" on frames, and states
// such as "state", "current", "active", "available", "selected", "latest", "look"
// and "failed". Colours with a standard role come through palette(), so the
// sheet holds only what QPalette has no role for.
QString app_style_sheet(const Theme& theme);

}  // namespace ambrel
