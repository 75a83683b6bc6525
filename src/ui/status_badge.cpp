/*
 * Paints a pill from stored colours, radius, padding and text. Setters that change what the size
 * depends on call updateGeometry, so that the layout asks for sizeHint again; those that change
 * only the looks just schedule a repaint. The hint and the painting use the same padding, which
 * keeps the text inside the box it asked for.
 */
#include "ui/status_badge.h"

#include <QPainter>

namespace ambrel {

StatusBadge::StatusBadge(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void StatusBadge::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

QString StatusBadge::text() const
{
    return text_;
}

void StatusBadge::setFont(const QFont& font)
{
    QWidget::setFont(font);
    updateGeometry();
}

void StatusBadge::set_text_color(const QString& color)
{
    text_color_ = QColor(color);
    update();
}

void StatusBadge::set_padding(int padding_h, int padding_v)
{
    padding_h_ = padding_h;
    padding_v_ = padding_v;
    updateGeometry();
}

QSize StatusBadge::sizeHint() const
{
    // As a label of the text would ask for, with the padding around it.
    const QSize text = fontMetrics().boundingRect(0, 0, 2000, 2000, 0, text_).size();
    return text + QSize(2 * padding_h_, 2 * padding_v_);
}

void StatusBadge::set_badge_colors(const QString& background, const QString& border, int radius)
{
    background_ = QColor(background);
    border_ = QColor(border);
    radius_ = radius;
    update();
}

void StatusBadge::paintEvent(QPaintEvent*)
{
    // One pixel short at the right and bottom, so that the outline there stays inside the widget.
    const QRectF area = rect().adjusted(0, 0, -1, -1);
    if (area.width() <= 0 || area.height() <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the height is the roundest a corner can be: with an area 20 high, a radius of 999
    // becomes 10 and the ends turn into half circles.
    const qreal corner = std::min<qreal>(radius_, area.height() / 2.0);
    if (border_.alpha() == 0)
        painter.setPen(Qt::NoPen);
    else
        painter.setPen(QPen(border_, 1));
    painter.setBrush(background_);
    painter.drawRoundedRect(area, corner, corner);
    painter.setPen(text_color_);
    painter.setFont(font());
    painter.drawText(rect().adjusted(padding_h_, padding_v_, -padding_h_, -padding_v_), Qt::AlignCenter, text_);
}

}  // namespace ambrel
