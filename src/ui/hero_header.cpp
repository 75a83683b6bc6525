/*
 * Stacks a title over a smaller, word-wrapping description and lets the owner set how wide the
 * description may grow. The constructor fixes fonts and alignment; fit_width() has to be called
 * for each new width.
 */
#include "ui/hero_header.h"

#include "theme/themes.h"
#include "view/responsive_widths.h"

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

namespace ambrel {
namespace {

constexpr double kCopyRatio = 0.65;

}  // namespace

HeroHeader::HeroHeader(const Theme& theme, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("hero"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme.spacing.md);
    layout->setAlignment(Qt::AlignCenter);
    title_ = new QLabel(QStringLiteral("Ambrel"), this);
    title_->setObjectName(QStringLiteral("title_label"));
    title_->setAlignment(Qt::AlignCenter);
    subtitle_ = new QLabel(QStringLiteral("Private, on-device speech transcription."), this);
    subtitle_->setObjectName(QStringLiteral("subtitle_label"));
    subtitle_->setAlignment(Qt::AlignCenter);
    subtitle_->setWordWrap(true);
    subtitle_->setProperty("textRole", QStringLiteral("muted"));
    title_->setFont(styled_font(title_->font(), theme.typography.title));
    const TextStyle& body = theme.typography.body;
    QFont subtitle_font = styled_font(subtitle_->font(), body);
    // Six points below the body text, but at least 7: a body size of 16 gives 10, and 12 gives 7
    // instead of 6.
    subtitle_font.setPointSize(std::max(7, body.size - 6));
    subtitle_->setFont(subtitle_font);
    layout->addWidget(title_);
    layout->addWidget(subtitle_, 0, Qt::AlignHCenter);
}

void HeroHeader::fit_width(int available)
{
    const int max_width = ResponsiveWidths::subtitle_max(available, kCopyRatio);
    subtitle_->setMaximumWidth(max_width);
    // A word-wrapped label asks for little width and would wrap early: let it take
    // what its text needs, up to the maximum.
    const int text_width = subtitle_->fontMetrics().horizontalAdvance(subtitle_->text()) + 2;
    // Text 300 wide under a maximum of 500 gets a minimum of 300 and stays on one line; under a
    // maximum of 200 it gets 200 and wraps. The text is measured in the current font, so a font
    // change calls for another fit_width().
    subtitle_->setMinimumWidth(std::min(max_width, text_width));
}

}  // namespace ambrel
