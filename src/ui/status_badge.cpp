#include "ui/status_badge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace ambrel {

StatusBadge::StatusBadge(QWidget* parent) : QWidget(parent), label_(new QLabel(this))
{
    label_->setObjectName(QStringLiteral("status_badge_label"));
    label_->setAlignment(Qt::AlignCenter);
    label_->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(label_);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void StatusBadge::setText(const QString& text)
{
    label_->setText(text);
}

QString StatusBadge::text() const
{
    return label_->text();
}

void StatusBadge::setFont(const QFont& font)
{
    label_->setFont(font);
    QWidget::setFont(font);
}

void StatusBadge::set_text_color(const QString& color)
{
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, QColor(color));
    label_->setPalette(palette);
}

void StatusBadge::set_padding(int padding_h, int padding_v)
{
    padding_h_ = padding_h;
    padding_v_ = padding_v;
    layout()->setContentsMargins(padding_h, padding_v, padding_h, padding_v);
    updateGeometry();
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
    const QRectF area = rect().adjusted(0, 0, -1, -1);
    if (area.width() <= 0 || area.height() <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal corner = std::min<qreal>(radius_, area.height() / 2.0);
    if (border_.alpha() == 0)
        painter.setPen(Qt::NoPen);
    else
        painter.setPen(QPen(border_, 1));
    painter.setBrush(background_);
    painter.drawRoundedRect(area, corner, corner);
}

}  // namespace ambrel
