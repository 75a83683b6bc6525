#pragma once

#include "theme/theme.h"

class QFont;

namespace ambrel {

inline constexpr Shapes SHAPES{.radius_sm = 8, .radius_md = 16, .radius_lg = 24, .pill = 999};
inline constexpr Spacing SPACING{.xxs = 2, .xs = 4, .sm = 8, .md = 12, .lg = 16, .xl = 24, .gutter = 28};
inline constexpr Typography TYPOGRAPHY{
    .title = {28, 700},
    .subtitle = {18, 600},
    .body = {16, 400},
    .label = {14, 600},
    .caption = {12, 500},
};

extern const Theme LIGHT_THEME;
extern const Theme DARK_THEME;

// The shared instance, never a copy.
const Theme& get_theme(bool is_dark);

// "font-size: {size}px; font-weight: {weight};" for a style sheet.
QString font_css(const TextStyle& style);

// Point size and weight of the style on a copy of `font`.
QFont styled_font(QFont font, const TextStyle& style);

}  // namespace ambrel
