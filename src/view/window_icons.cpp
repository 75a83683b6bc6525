/*
 * Draws the window's small line icons with QPainter. settings_icon and import_icon each paint on a
 * fresh pixmap from blank_icon with a pen from round_pen, while draw_copy_icon paints with the
 * caller's painter and gives its state back unchanged.
 */
#include "view/window_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>

namespace ambrel {
namespace {

QPixmap blank_icon()
{
    QPixmap pixmap(WINDOW_ICON_SIZE, WINDOW_ICON_SIZE);
    // A new pixmap's contents are undefined until it is filled.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPen round_pen(const QString& color, qreal width)
{
    QPen pen{QColor(color)};
    pen.setWidthF(width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

}  // namespace

QPixmap settings_icon(const QString& color)
{
    constexpr qreal size = WINDOW_ICON_SIZE;
    const QPointF centre(size / 2, size / 2);
    // The inner radius and the spoke add up to the outer radius (0.1 + 0.22 = 0.32), so the spokes
    // end on the outer ring; change them together.
    const qreal inner = size * 0.1;
    const qreal spoke = size * 0.22;
    const qreal outer = size * 0.32;

    QPixmap pixmap = blank_icon();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(round_pen(color, 2.4));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, inner, inner);
    // Eight turns of 45 degrees. Each starts from the saved state, so the rotations do not add up.
    for (int angle = 0; angle < 360; angle += 45) {
        painter.save();
        painter.translate(centre);
        painter.rotate(angle);
        painter.drawLine(QPointF(0, -(inner + 3)), QPointF(0, -(inner + spoke)));
        painter.restore();
    }
    painter.drawEllipse(centre, outer, outer);
    return pixmap;
}

QPixmap import_icon(const QString& color)
{
    // Only the horizontal middle follows the icon size; the other coordinates are fixed for 28
    // pixels.
    constexpr qreal m = WINDOW_ICON_SIZE / 2;
    QPixmap pixmap = blank_icon();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(round_pen(color, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(QPointF(m, 6), QPointF(m, 16));
    painter.drawLine(QPointF(m, 16), QPointF(m - 5, 11));
    painter.drawLine(QPointF(m, 16), QPointF(m + 5, 11));
    painter.drawRect(QRectF(6, 17, 16, 6));
    return pixmap;
}

void draw_copy_icon(QPainter& painter, const QRectF& box)
{
    // In a box 20 wide the sheets are 14 wide and overlap by 8 each way, the front one at the
    // bottom left.
    const qreal side = box.width() * 0.7;
    const qreal corner = side * 0.18;
    const QRectF back(box.right() - side, box.top(), side, side);
    const QRectF front(box.left(), box.bottom() - side, side, side);
    painter.save();
    QPen pen = painter.pen();
    pen.setWidthF(std::max<qreal>(1.0, box.width() / 10));
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The back sheet shows only where the front one does not cover it.
    QPainterPath uncovered;
    // Reaches past the box so that the outer half of the back sheet's stroke is not clipped.
    uncovered.addRect(box.adjusted(-2, -2, 2, 2));
    QPainterPath covered;
    // Half the front's stroke lies outside its edge; a margin of a full pen width leaves the other
    // half as a gap.
    covered.addRect(front.adjusted(-pen.widthF(), -pen.widthF(), pen.widthF(), pen.widthF()));
    // Drawn before the clip is set, which would cut it away.
    painter.drawRoundedRect(front, corner, corner);
    painter.setClipPath(uncovered.subtracted(covered), Qt::IntersectClip);
    painter.drawRoundedRect(back, corner, corner);
    painter.restore();
}

}  // namespace ambrel
