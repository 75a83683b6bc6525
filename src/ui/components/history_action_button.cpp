/*
 * Paints a pill-shaped push button entirely by itself and leaves clicks and most key handling to
 * the base class. colors() maps the emphasis to colours of the theme behind the current palette,
 * and paintEvent() adjusts them for the disabled or pressed state before drawing shape, icon,
 * label and focus ring. sizeHint() and paintEvent() use the same icon side and gap, so the room
 * asked for fits what is drawn.
 */
#include "ui/components/history_action_button.h"

#include "theme/theme_palette.h"

#include "theme/themes.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <utility>

namespace ambrel {

HistoryActionButton::HistoryActionButton(const QString& text, const Theme& theme, QWidget* parent,
                                         const QString& emphasis)
    : QPushButton(text, parent), emphasis_(emphasis)
{
    setFlat(true);
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    padding_h_ = theme.spacing.md;
    padding_v_ = theme.spacing.xs;
    const TextStyle& caption = theme.typography.caption;
    // With caption size 12 and an xs spacing of 4 the sum is 12 + 8 + 4 = 24, so 28 holds; from
    // size 17 up the sum takes over.
    setMinimumHeight(std::max(28, caption.size + 2 * padding_v_ + theme.spacing.xs));
    const QFont styled = styled_font(font(), caption);
    if (styled != font())
        setFont(styled);
}

void HistoryActionButton::set_icon(IconPainter icon)
{
    icon_ = std::move(icon);
    // The icon widens sizeHint(), so the layout has to ask again; a repaint alone would squeeze
    // the label.
    updateGeometry();
    update();
}

int HistoryActionButton::_icon_side() const
{
    // Tied to the height of capitals so the sign scales with the label: a cap height of 9 gives a
    // side of 11.
    return icon_ ? QFontMetrics(font()).capHeight() + 2 : 0;
}

int HistoryActionButton::_icon_gap() const
{
    return icon_ ? QFontMetrics(font()).horizontalAdvance(QLatin1Char(' ')) : 0;
}

void HistoryActionButton::set_emphasis(const QString& emphasis)
{
    const bool known = emphasis == QLatin1String("danger") || emphasis == QLatin1String("neutral") ||
                       emphasis == QLatin1String("success");
    const QString value = known ? emphasis : QStringLiteral("neutral");
    if (value == emphasis_)
        return;
    emphasis_ = value;
    update();
}

QSize HistoryActionButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A 40 pixel label with a line height of 15 and paddings of 12 and 4 asks for 64 by 23; the
    // minimum height set in the constructor then raises the 23.
    return {_icon_side() + _icon_gap() + metrics.horizontalAdvance(text()) + 2 * padding_h_,
            metrics.height() + 2 * padding_v_};
}

HistoryActionButton::Colors HistoryActionButton::colors() const
{
    const Palette& p = theme_for(palette()).palette;
    if (emphasis_ == QLatin1String("success"))
        return {QColor(p.success), QColor(p.surface), QColor(Qt::transparent)};
    if (emphasis_ == QLatin1String("danger"))
        return {QColor(p.danger), QColor(p.surface), QColor(Qt::transparent)};
    // Neutral, and also the fallback for an unknown emphasis passed to the constructor, which does
    // not go through set_emphasis().
    return {QColor(p.surface_alt), QColor(p.text), QColor(p.border)};
}

void HistoryActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    auto [background, text_color, outline] = colors();
    // Disabled is tested first, so it wins over pressed. An opaque background drops from alpha 255
    // to 165.
    if (!isEnabled()) {
        background.setAlpha(static_cast<int>(background.alpha() * 0.65));
        text_color = QColor(theme_for(palette()).palette.text_muted);
    } else if (isDown()) {
        background = background.darker(110);
    }

    // Inset by one pixel so the outline is not clipped at the widget's edge.
    const QRectF shape = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The pill radius of 999 is capped at half the height: a 28 pixel button has a shape 26 high
    // and a radius of 13.
    const qreal radius = std::min(shape.height() / 2, static_cast<qreal>(theme_for(palette()).shapes.pill));
    if (outline.alpha() > 0)
        painter.setPen(QPen(outline, 1));
    else
        painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(shape, radius, radius);

    painter.setPen(text_color);
    painter.setFont(font());
    if (icon_) {
        // The sign and the label centred together, the sign on the label's middle.
        const QFontMetrics metrics(font());
        // With side 11, gap 4 and a 40 pixel label the width is 55; around a centre of 50 the sign
        // starts at 22.5 and the label at 37.5.
        const qreal side = _icon_side();
        const qreal width = side + _icon_gap() + metrics.horizontalAdvance(text());
        const qreal left = shape.center().x() - width / 2;
        // The icon shares this painter and starts with the label's pen. A pen or font it leaves
        // changed would carry over to the label drawn next.
        icon_(painter, QRectF(left, shape.center().y() - side / 2, side, side));
        painter.drawText(QRectF(left + side + _icon_gap(), shape.top(), width - side - _icon_gap(), shape.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, text());
    } else {
        painter.drawText(shape, Qt::AlignCenter, text());
    }

    if (hasFocus()) {
        painter.setPen(QPen(text_color, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        const qreal focus_radius = std::max(radius - 3, 2.0);
        painter.drawRoundedRect(shape.adjusted(3, 3, -3, -3), focus_radius, focus_radius);
    }
}

void HistoryActionButton::keyPressEvent(QKeyEvent* event)
{
    // Outside dialogs a push button ignores Enter; these act on it like Space.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        // Repeats of a held key do not get here, so holding Enter clicks once.
        click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

}  // namespace ambrel
