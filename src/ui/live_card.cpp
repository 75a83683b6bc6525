/*
 * Shows a fixed title over one wrapping text label, whose words and look both come from the
 * LiveCardView passed to show_view(). The card decides nothing about recording itself and keeps no
 * copy of the view.
 */
#include "ui/live_card.h"

#include "theme/themes.h"
#include "ui/components/restyle.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ambrel {

LiveCard::LiveCard(const Theme& theme, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("live_card"));
    setProperty("role", QStringLiteral("card"));
    auto* layout = new QVBoxLayout(this);
    const int pad = theme.spacing.lg;
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(theme.spacing.xs);
    title_ = new QLabel(QStringLiteral("Live transcription"), this);
    title_->setObjectName(QStringLiteral("live_title"));
    text_ = new QLabel(QStringLiteral("Say something to see live text appear."), this);
    text_->setObjectName(QStringLiteral("live_text"));
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(title_);
    layout->addWidget(text_);
    title_->setFont(styled_font(title_->font(), theme.typography.subtitle));
    text_->setFont(styled_font(text_->font(), theme.typography.caption));
    // Matches the hint text set above, so the card is consistent before the first show_view().
    set_style_property(text_, "look", QStringLiteral("placeholder"));
}

void LiveCard::show_view(const LiveCardView& view)
{
    // A look other than Text or Error falls back to the placeholder style, so a value added to the
    // enum needs its own branch here to look different.
    set_style_property(text_, "look", view.look == LiveCardView::Look::Text    ? QStringLiteral("text")
                                      : view.look == LiveCardView::Look::Error ? QStringLiteral("error")
                                                                               : QStringLiteral("placeholder"));
    // Replaces the whole text; the view has to carry everything that should be visible.
    text_->setText(view.text);
}

}  // namespace ambrel
