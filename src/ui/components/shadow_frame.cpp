#include "ui/components/shadow_frame.h"

#include <QPainter>
#include <QVBoxLayout>

namespace ambrel {
namespace {

constexpr int OFFSET = 6;                     // the light comes from above
constexpr int SPREAD = ShadowFrame::DEPTH - OFFSET;  // the soft edge, one layer per pixel
constexpr int LAYER_ALPHA = 3;                // 12 layers add up to the old shadow's 34/255

}  // namespace

ShadowFrame::ShadowFrame(QWidget* held, QWidget* parent) : QWidget(parent), held_(held)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, DEPTH);
    layout->setSpacing(0);
    layout->addWidget(held_);
}

void ShadowFrame::set_corner_radius(int radius)
{
    corner_radius_ = radius;
    update();
}

void ShadowFrame::paintEvent(QPaintEvent*)
{
    if (held_->isHidden())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, LAYER_ALPHA));
    // Stacked rounded rectangles, each one pixel larger: darkest under the middle,
    // gone at the held widget's sides and DEPTH pixels below it.
    const QRectF core = QRectF(held_->geometry()).adjusted(SPREAD, OFFSET, -SPREAD, OFFSET);
    for (int grow = 0; grow < SPREAD; ++grow) {
        const QRectF layer = core.adjusted(-grow, -grow, grow, grow);
        painter.drawRoundedRect(layer, corner_radius_ + grow, corner_radius_ + grow);
    }
}

}  // namespace ambrel
