/*
 * Draws a checkbox as a sliding switch, with all geometry derived from a fixed 56 by 32 widget.
 * The checked, enabled and focus states stay in the base class; painting reads them afresh through
 * the three colour methods, so no copy of the state can go stale.
 */
#include "ui/components/toggle_switch.h"

#include "theme/theme_palette.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <algorithm>

namespace ambrel {

namespace {

constexpr int TRACK_HEIGHT = 24;
// 24 - 4 = 20, which leaves 2 pixels of track above and below the knob.
constexpr int KNOB_SIZE = TRACK_HEIGHT - 4;

}  // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QCheckBox(parent)
{
    setText(QString());
    setCursor(Qt::PointingHandCursor);
    setFixedSize(56, 32);
    setFocusPolicy(Qt::StrongFocus);
}

void ToggleSwitch::set_row_label(QLabel* label)
{
    row_label_ = label;
    // The text is copied at this call, so a later change of the label's text needs another call; a
    // null label clears the name.
    setAccessibleName(label ? label->text() : QString());
}

QColor ToggleSwitch::track_color() const
{
    const Theme& theme = theme_for(palette());
    const bool dark = theme.is_dark();
    if (!isEnabled()) {
        if (isChecked()) {
            QColor c(theme.palette.primary);
            c.setAlpha(140);
            return c;
        }
        return QColor(dark ? QStringLiteral("#1a1f1d") : QStringLiteral("#b39c78"));
    }
    if (isChecked())
        return QColor(theme.palette.primary);
    return QColor(dark ? theme.palette.surface_alt : QStringLiteral("#deceb0"));
}

QColor ToggleSwitch::knob_fill_color() const
{
    const Theme& theme = theme_for(palette());
    if (!isEnabled())
        return QColor(theme.is_dark() ? QStringLiteral("#283730") : theme.palette.surface_alt);
    return QColor(theme.palette.surface);
}

QColor ToggleSwitch::knob_outline_color() const
{
    const Theme& theme = theme_for(palette());
    if (!isEnabled())
        return QColor(theme.is_dark() ? QStringLiteral("#4d5b57") : QStringLiteral("#a7906c"));
    return QColor(theme.palette.border);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // (32 - 24) / 2 = 4 pixels above and below the track.
    const int margin = std::max(0, (height() - TRACK_HEIGHT) / 2);
    const QRectF track(2, margin, width() - 4, TRACK_HEIGHT);
    painter.setPen(Qt::NoPen);
    painter.setBrush(track_color());
    painter.drawRoundedRect(track, TRACK_HEIGHT / 2.0, TRACK_HEIGHT / 2.0);

    // The track runs from x = 2 to 54, so the knob starts at 54 - 20 - 4 = 30 when checked and at
    // 6 when not.
    const qreal knob_x = isChecked() ? track.right() - KNOB_SIZE - 4 : track.left() + 4;
    painter.setPen(QPen(knob_outline_color(), 1));
    painter.setBrush(knob_fill_color());
    painter.drawEllipse(QRectF(knob_x, margin + 2, KNOB_SIZE, KNOB_SIZE));

    if (hasFocus()) {
        QPen focus(QColor(theme_for(palette()).palette.text), 1, Qt::DotLine);
        painter.setPen(focus);
        painter.setBrush(Qt::NoBrush);
        // Around the track, in the space its margins leave.
        const QRectF ring = track.adjusted(-1.5, -3.5, 1.5, 3.5);
        painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
}

bool ToggleSwitch::hitButton(const QPoint& pos) const
{
    // The base class accepts clicks just on the area its style gives the indicator and text, which
    // doesn't match the painted track.
    return rect().contains(pos);
}

void ToggleSwitch::keyPressEvent(QKeyEvent* event)
{
    // Auto-repeat is left out, since a held Enter would flip the switch over and over.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        click();
        event->accept();
        return;
    }
    QCheckBox::keyPressEvent(event);
}

}  // namespace ambrel
