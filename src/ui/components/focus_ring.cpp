/*
 * Draws a dotted focus ring over a widget by taking over its paint events in an event filter. The
 * filter has the widget paint itself, adds the ring if it has focus, and then swallows the event
 * so it is not painted twice. Each ring is its widget's child and is deleted with it.
 */
#include "ui/components/focus_ring.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>

namespace ambrel {

FocusRing::FocusRing(QWidget* widget, int radius) : QObject(widget), radius_(radius) {}

void FocusRing::install(QWidget* widget, int radius)
{
    widget->installEventFilter(new FocusRing(widget, radius));
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Paint || painting_)
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    // The button paints itself first; the ring goes on top.
    painting_ = true;
    // QWidget::event() is protected; through QObject it is public, and the virtual call still
    // reaches the widget's override.
    static_cast<QObject*>(widget)->event(event);
    painting_ = false;
    if (widget->hasFocus()) {
        QPainter painter(widget);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(widget->palette().color(QPalette::ButtonText), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        const QRectF ring = QRectF(widget->rect()).adjusted(3.5, 3.5, -3.5, -3.5);
        // For radius 16 and height 40 this gives 16 - 3 = 13; for a pill's 999, 20 - 3 = 17.
        const qreal radius = std::max(2.0, std::min<qreal>(radius_, widget->height() / 2.0) - 3);
        painter.drawRoundedRect(ring, radius, radius);
    }
    return true;
}

}  // namespace ambrel
