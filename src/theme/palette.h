#pragma once

#include <QString>

namespace ambrel {

// Colour roles as "#rrggbb" text, handed unchanged to style sheets and QColor.
struct Palette {
    QString background;
    QString surface;
    QString surface_alt;
    QString primary;
    QString primary_strong;
    QString accent;
    QString text;
    QString text_muted;
    QString border;
    QString success;
    QString danger;
    QString chip_background;
    QString chip_active_background;
    QString chip_active_text;

    bool operator==(const Palette&) const = default;
};

}  // namespace ambrel
