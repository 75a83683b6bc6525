#pragma once

#include "theme/palette.h"
#include "theme/shapes.h"
#include "theme/spacing.h"
#include "theme/typography.h"

#include <QString>

namespace ambrel {

// Everything the interface is drawn from. The two themes differ only in mode and
// palette; a theme switch replaces the whole value.
struct Theme {
    QString mode;  // "light" or "dark"
    Palette palette;
    Shapes shapes;
    Spacing spacing;
    Typography typography;

    bool is_dark() const { return mode == QLatin1String("dark"); }

    bool operator==(const Theme&) const = default;
};

}  // namespace ambrel
