#include "ui/components/choice_box.h"

#include <QPainter>
#include <QPainterPath>

namespace ambrel {

void ChoiceBox::set_arrow_color(const QColor& color)
{
    arrow_color_ = color;
    update();
}

void ChoiceBox::paintEvent(QPaintEvent* event)
{
    QComboBox::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() - ARROW_AREA / 2.0, height() / 2.0);
    QPainterPath arrow;
    arrow.moveTo(centre + QPointF(-4, -2));
    arrow.lineTo(centre + QPointF(4, -2));
    arrow.lineTo(centre + QPointF(0, 3));
    arrow.closeSubpath();
    painter.fillPath(arrow, isEnabled() ? arrow_color_ : arrow_color_.lighter(150));
}

}  // namespace ambrel
