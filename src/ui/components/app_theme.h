#pragma once

#include "theme/theme.h"

namespace ambrel {

// Puts `theme` in force for the whole application: its palette and its one style
// sheet. Widgets follow through their palette and the sheet's rules; none is told.
void use_theme(const Theme& theme);

}  // namespace ambrel
