/*
 * Adds two timed gestures to a push button. A left press starts a single-shot timer whose timeout
 * is the long press; a left release stops it and also drops a running cancel fill. The fill is a
 * child widget whose width follows an animation from 0 to 1, and cancel_active_ decides whether
 * the animation's end is reported or ignored.
 */
#include "ui/components/record_button.h"

#include "ui/components/restyle.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace ambrel {

RecordButton::RecordButton(const QString& text, QWidget* parent, int hold_duration)
    : QPushButton(text, parent), timer_(new QTimer(this)), fill_(new QWidget(this)), fill_anim_(new QVariantAnimation(this))
{
    timer_->setObjectName(QStringLiteral("long_press_timer"));
    timer_->setSingleShot(true);
    timer_->setInterval(hold_duration);
    // A coarse timer may fire up to 5 % early; a long press must not.
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &RecordButton::long_press_triggered);

    setProperty("variant", QStringLiteral("primary"));
    setProperty("state", QStringLiteral("idle"));
    fill_->setObjectName(QStringLiteral("cancel_fill"));
    // The fill lies over the button, so presses and releases must pass through it to reach the
    // handlers below.
    fill_->setAttribute(Qt::WA_TransparentForMouseEvents);
    fill_->hide();

    fill_anim_->setObjectName(QStringLiteral("cancel_fill_animation"));
    fill_anim_->setEasingCurve(QEasingCurve::InOutCubic);
    connect(fill_anim_, &QVariantAnimation::valueChanged, this, &RecordButton::_update_fill);
    connect(fill_anim_, &QVariantAnimation::finished, this, &RecordButton::_fill_finished);
}

void RecordButton::start_cancel_hold(int duration_ms)
{
    cancel_active_ = true;
    fill_->show();
    fill_->raise();
    fill_anim_->stop();
    fill_anim_->setDuration(duration_ms);
    fill_anim_->setStartValue(0.0);
    fill_anim_->setEndValue(1.0);
    fill_anim_->start();
}

void RecordButton::cancel_cancel_hold()
{
    if (!cancel_active_)
        return;
    // Cleared before stop(), so that _fill_finished() would return at once if it were called from
    // there.
    cancel_active_ = false;
    fill_anim_->stop();
    fill_->hide();
    _update_fill(0.0);
}

void RecordButton::set_recording(bool recording)
{
    set_style_property(this, "state", recording ? QStringLiteral("recording") : QStringLiteral("idle"));
}

void RecordButton::set_corner_radius(std::optional<int> radius)
{
    corner_radius_ = radius;
    _refresh_fill();
}

void RecordButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && isEnabled())
        timer_->start();
    QPushButton::mousePressEvent(event);
}

void RecordButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class still gets the event afterwards, so the ordinary button signals are
    // unaffected.
    if (event->button() == Qt::LeftButton) {
        timer_->stop();
        cancel_cancel_hold();
    }
    QPushButton::mouseReleaseEvent(event);
}

void RecordButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    _refresh_fill();
}

void RecordButton::_refresh_fill()
{
    // A resize in mid-run keeps the progress: at 0.5, a button going from 200 to 300 px takes the
    // bar from 100 to 150. Once stopped, the last value may be 1.0, so zero is used instead.
    _update_fill(fill_anim_->state() != QAbstractAnimation::Stopped ? fill_anim_->currentValue() : QVariant(0.0));
}

void RecordButton::_update_fill(const QVariant& progress)
{
    double v = progress.isValid() ? progress.toDouble() : 0.0;
    // Converting NaN to int is undefined.
    if (std::isnan(v))
        v = 0.0;
    const int fill_width = std::max(0, static_cast<int>(width() * v));
    fill_->setGeometry(0, 0, fill_width, height());
    const int radius = corner_radius_.value_or(height() / 2);
    // Runs on every animation frame; the sheet only changes with the radius.
    restyle(fill_, QStringLiteral("background-color: rgba(211, 47, 47, 0.35); border-radius: %1px;").arg(radius));
}

void RecordButton::_fill_finished()
{
    if (!cancel_active_)
        return;
    // State is settled before the signal, so a slot may start a new hold.
    cancel_active_ = false;
    fill_->hide();
    emit cancel_hold_finished();
}

}  // namespace ambrel
