/*
 * Lets the combo box paint itself, then fills a small triangle over the strip at its right edge.
 */
#include "ui/components/choice_box.h"

#include <QPainter>
#include <QPainterPath>

namespace ambrel {

void ChoiceBox::paintEvent(QPaintEvent* event)
{
    QComboBox::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 120 by 30 the centre is (110, 15), and the arrow spans x 106 to 114 and y 13 to 18.
    const QPointF centre(width() - ARROW_AREA / 2.0, height() / 2.0);
    QPainterPath arrow;
    arrow.moveTo(centre + QPointF(-4, -2));
    arrow.lineTo(centre + QPointF(4, -2));
    arrow.lineTo(centre + QPointF(0, 3));
    arrow.closeSubpath();
    const QColor color = palette().color(QPalette::Active, QPalette::Text);
    painter.fillPath(arrow, isEnabled() ? color : color.lighter(150));
}

}  // namespace ambrel
