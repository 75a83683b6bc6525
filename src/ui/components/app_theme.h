#pragma once

#include "theme/theme.h"

class QWidget;

namespace ambrel {

// Puts `theme` in force: its palette and its one style sheet, on the application,
// or only on `scope` and its descendants (the gallery shows both themes at once).
// Widgets follow through their palette and the sheet's rules; none is told.
void use_theme(const Theme& theme, QWidget* scope = nullptr);

}  // namespace ambrel
