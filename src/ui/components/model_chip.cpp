/*
 * Draws one selectable model card and emits clicked with the option's name when it is chosen by
 * mouse or keyboard. Three flags, active_, available_ and loading_, hold its state; the setters
 * store them and pass them on to the style, the cursor, the spinner and assistive technology. The
 * chip never makes itself active: a click only emits the signal, and set_active() has to be called
 * in response.
 */
#include "ui/components/model_chip.h"

#include "theme/theme_palette.h"
#include "ui/components/model_chip_accessible.h"
#include "ui/components/restyle.h"
#include "ui/components/spinner_label.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace ambrel {

ModelChip::ModelChip(const ModelOption& option, const Theme& theme, QWidget* parent)
    : QFrame(parent),
      option_(option),
      radius_(theme.shapes.radius_md),
      label_(new QLabel(option.label, this)),
      description_(new QLabel(option.description, this)),
      spinner_(new SpinnerLabel(this))
{
    // Has to be registered before assistive technology first asks for this chip's interface; later
    // chips repeat the call without effect.
    ModelChipAccessible::install();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setProperty("role", QStringLiteral("chip"));
    setProperty("active", false);
    setProperty("available", true);
    setAccessibleName(option.label);
    setAccessibleDescription(option.description);

    const Spacing& s = theme.spacing;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(s.md, s.sm, s.md, s.sm);
    layout->setSpacing(s.xs);

    label_->setObjectName(QStringLiteral("chip_label"));
    label_->setAttribute(Qt::WA_TranslucentBackground);
    layout->addWidget(label_, 0, Qt::AlignHCenter);

    description_->setObjectName(QStringLiteral("chip_description"));
    description_->setAttribute(Qt::WA_TranslucentBackground);
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    layout->addWidget(description_);

    spinner_->setObjectName(QStringLiteral("chip_spinner"));
    // Like the labels, the spinner draws no background of its own.
    spinner_->setAttribute(Qt::WA_TranslucentBackground);
    layout->addWidget(spinner_, 0, Qt::AlignHCenter);
}

void ModelChip::set_active(bool active)
{
    active_ = active;
    set_style_property(this, "active", active);
    // The event only names the flag that changed. Its value is read from
    // ModelChipAccessible::state(), so active_ must be set before the event is sent.
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void ModelChip::set_available(bool available)
{
    available_ = available;
    // Enabled again even while loading; the loading flag still refuses clicks.
    setEnabled(available);
    setCursor(available ? Qt::PointingHandCursor : Qt::ArrowCursor);
    set_style_property(this, "available", available);
}

void ModelChip::set_loading(bool loading)
{
    loading_ = loading;
    if (loading)
        spinner_->start();
    else
        spinner_->stop();
    // Both flags count, so the end of loading does not enable a chip whose model is unavailable.
    setEnabled(available_ && !loading_);
}

void ModelChip::mousePressEvent(QMouseEvent* event)
{
    if (!_accepts_clicks()) {
        // Accepting the refused press keeps it from travelling on to the parent widget.
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton)
        emit clicked(option_.name);
    QFrame::mousePressEvent(event);
}

void ModelChip::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        // A held key repeats, but only its first press chooses the chip. The event is accepted
        // even when refused, so the parent does not act on it.
        if (_accepts_clicks() && !event->isAutoRepeat())
            emit clicked(option_.name);
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void ModelChip::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (!hasFocus())
        return;
    // Focus ring inside the rounded border, in the chip's label colour.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Palette& p = theme_for(palette()).palette;
    painter.setPen(QPen(QColor(active_ ? p.surface : p.text), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // The half pixel centres the one-pixel line on whole pixels: a chip of 100 by 40 gets a ring
    // from 3.5 to 96.5 across and 3.5 to 36.5 down.
    const QRectF ring = QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5);
    // Lying about 3 pixels further in, the ring needs a smaller radius to run parallel to the
    // border. The floor of 2 keeps it rounded: a radius_ of 4 gives 2, not 1.
    const qreal radius = std::max(2, radius_ - 3);
    painter.drawRoundedRect(ring, radius, radius);
}

// The ring is painted only while the chip has focus, so gaining and losing it both need a repaint.
void ModelChip::focusInEvent(QFocusEvent* event)
{
    QFrame::focusInEvent(event);
    update();
}

void ModelChip::focusOutEvent(QFocusEvent* event)
{
    QFrame::focusOutEvent(event);
    update();
}

}  // namespace ambrel
