#pragma once

#include "theme/theme.h"

#include <QPalette>

namespace ambrel {

// The theme's colours in Qt's standard roles, for the application (or, in the
// gallery, one column of it). Roles with no standard counterpart (accent, success,
// danger, the chips') stay in the Theme; theme_for() finds them from a palette.
QPalette theme_palette(const Theme& theme);

// The theme a palette was built from: painted widgets take the colours QPalette has
// no role for from here, so they follow whatever palette reaches them. A palette
// that is no theme's reads as the light theme.
const Theme& theme_for(const QPalette& palette);

}  // namespace ambrel
