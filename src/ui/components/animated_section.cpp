/*
 * Animates one content widget between zero and its hinted height by feeding an animation's values
 * into both height limits. set_expanded() records the wanted state and starts a run,
 * _apply_value() pins each step, and _finish() releases or hides the content. _finish() reads
 * expanded_ again, so the state must be set before the run starts.
 */
#include "ui/components/animated_section.h"

#include <QEasingCurve>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace ambrel {

AnimatedSection::AnimatedSection(QWidget* content, bool expanded, int duration, QWidget* parent)
    : QWidget(parent),
      content_(content),
      expanded_(expanded),
      target_height_(content->sizeHint().height()),
      animation_(new QVariantAnimation(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);

    animation_->setObjectName(QStringLiteral("section_animation"));
    animation_->setDuration(duration);
    animation_->setEasingCurve(QEasingCurve::InOutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, &AnimatedSection::_apply_value);
    connect(animation_, &QVariantAnimation::finished, this, &AnimatedSection::_finish);

    // A section that starts collapsed runs no animation, so the state _finish() would leave is set
    // here directly.
    if (!expanded_) {
        content_->setMaximumHeight(0);
        content_->setMinimumHeight(0);
        content_->hide();
    }
}

void AnimatedSection::toggle()
{
    set_expanded(!expanded_);
}

void AnimatedSection::set_expanded(bool expanded)
{
    if (expanded == expanded_)
        return;
    expanded_ = expanded;
    // stop() does not emit finished, so a reversal never runs the finish step.
    animation_->stop();

    // Measured on each change, because the content may have grown since the last one.
    target_height_ = std::max(1, content_->sizeHint().height());
    // A reversal continues from the height reached so far: a collapse interrupted at 60 pixels
    // expands again from 60, not from 0.
    const int start = content_->isVisible() ? content_->height() : 0;
    const int end = expanded_ ? target_height_ : 0;
    if (expanded_)
        content_->show();

    animation_->setStartValue(start);
    animation_->setEndValue(end);
    animation_->start();
}

void AnimatedSection::_apply_value(const QVariant& value)
{
    const int height = std::max(0, static_cast<int>(value.toDouble()));
    content_->setMinimumHeight(height);
    content_->setMaximumHeight(height);
}

void AnimatedSection::_finish()
{
    if (expanded_) {
        content_->setMinimumHeight(0);
        content_->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        content_->hide();
        content_->setMinimumHeight(0);
        content_->setMaximumHeight(0);
    }
}

}  // namespace ambrel
