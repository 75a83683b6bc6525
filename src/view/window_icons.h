#pragma once

#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace ambrel {

// The top bar's two icons, drawn with the pen in `color` on a transparent 28 × 28
// pixmap, so they follow the theme without image files.
inline constexpr int WINDOW_ICON_SIZE = 28;

// A cog: an inner ring, eight spokes and an outer ring.
QPixmap settings_icon(const QString& color);
// A downward arrow into a tray.
QPixmap import_icon(const QString& color);

// Two overlapping sheets, the front one whole, in the painter's pen colour inside
// `box` (square, about the height of a capital letter): the copy button's sign,
// which Debian's default fonts have no glyph for.
void draw_copy_icon(QPainter& painter, const QRectF& box);

}  // namespace ambrel
