/*
 * A repeating timer swaps the label's text through ten Braille characters, and the calls that
 * start and stop the timer also show and hide the label, so a visible label and a running timer go
 * together.
 */
#include "ui/components/spinner_label.h"

#include <QTimer>
#include <array>

namespace ambrel {

namespace {

const std::array<QString, 10> FRAMES{
    QStringLiteral("⠋"), QStringLiteral("⠙"), QStringLiteral("⠹"), QStringLiteral("⠸"), QStringLiteral("⠼"),
    QStringLiteral("⠴"), QStringLiteral("⠦"), QStringLiteral("⠧"), QStringLiteral("⠇"), QStringLiteral("⠏"),
};

}  // namespace

SpinnerLabel::SpinnerLabel(QWidget* parent) : QLabel(parent), timer_(new QTimer(this))
{
    timer_->setObjectName(QStringLiteral("spinner_timer"));
    connect(timer_, &QTimer::timeout, this, &SpinnerLabel::_tick);
    setAlignment(Qt::AlignCenter);
    hide();
}

void SpinnerLabel::start()
{
    frame_ = 0;
    timer_->start(FRAME_INTERVAL_MS);
    setText(FRAMES[0]);
    show();
}

void SpinnerLabel::stop()
{
    timer_->stop();
    setText(QString());
    hide();
}

bool SpinnerLabel::is_running() const
{
    return timer_->isActive();
}

void SpinnerLabel::_tick()
{
    // The first frame stays up for two intervals after start().
    setText(FRAMES[frame_]);
    // Wraps from 9 back to 0, so the index stays inside FRAMES; the cast keeps the arithmetic
    // signed.
    frame_ = (frame_ + 1) % static_cast<int>(FRAMES.size());
}

}  // namespace ambrel
