/*
 * One animation serves both fades of a label, with a single-shot timer between them:
 * show_message() starts the fade-in and the timer, and the timeout starts the fade-out, whose end
 * hides the label.
 */
#include "ui/helper_line.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>

namespace ambrel {

HelperLine::HelperLine(QLabel* label, QObject* parent)
    : QObject(parent),
      label_(label),
      opacity_(new QGraphicsOpacityEffect(label)),
      anim_(new QPropertyAnimation(opacity_, "opacity", this)),
      timer_(new QTimer(this))
{
    label_->setGraphicsEffect(opacity_);
    anim_->setDuration(FADE_MS);
    timer_->setObjectName(QStringLiteral("helper_timer"));
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &HelperLine::_fade_out);
    connect(anim_, &QPropertyAnimation::finished, this, &HelperLine::_on_fade_finished);
}

void HelperLine::show_message(const QString& text, int duration_ms)
{
    // The previous message's timer and fade end first, so that neither can hide the new text.
    timer_->stop();
    anim_->stop();
    text_ = text;
    if (text.isEmpty()) {
        fading_out_ = false;
        label_->hide();
        label_->clear();
        return;
    }
    label_->setText(text);
    label_->show();
    opacity_->setOpacity(0.0);
    fading_out_ = false;
    anim_->setStartValue(0.0);
    anim_->setEndValue(1.0);
    anim_->start();
    // Counted from the start of the fade-in, whose 180 ms are part of the duration.
    if (duration_ms > 0)
        timer_->start(duration_ms);
}

void HelperLine::_fade_out()
{
    if (text_.isEmpty())
        return;
    timer_->stop();
    fading_out_ = true;
    anim_->setStartValue(opacity_->opacity());
    anim_->setEndValue(0.0);
    anim_->start();
}

void HelperLine::_on_fade_finished()
{
    // The animation also finishes after a fade-in, which must leave the text standing.
    if (!fading_out_)
        return;
    fading_out_ = false;
    label_->clear();
    label_->hide();
}

}  // namespace ambrel
