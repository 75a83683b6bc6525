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
}

void LiveCard::show_view(const LiveCardView& view)
{
    look_ = view.look;
    _restyle_text();
    text_->setText(view.text);
}

void LiveCard::apply_theme(const Theme& theme)
{
    const Palette& p = theme.palette;
    const Typography& type = theme.typography;
    title_->setFont(styled_font(title_->font(), type.subtitle));
    // Transparent: the window's background rule would reach the labels otherwise.
    restyle(title_, QStringLiteral("color: %1; background: transparent;").arg(p.text));
    text_->setFont(styled_font(text_->font(), type.caption));
    // Scoped to the card: a bare declaration would box every label inside it too.
    restyle(this, QStringLiteral("#live_card { background-color: %1; border: 1px solid %2; border-radius: %3px; }")
                      .arg(p.surface, p.border)
                      .arg(theme.shapes.radius_lg));
    const QString sheet = QStringLiteral("color: %1; background: transparent; %2");
    text_sheet_ = sheet.arg(p.text, font_css(type.body));
    placeholder_sheet_ = sheet.arg(p.text_muted, font_css(type.caption));
    error_sheet_ = sheet.arg(p.danger, font_css(type.caption));
    _restyle_text();
}

void LiveCard::_restyle_text()
{
    switch (look_) {
    case LiveCardView::Look::Text:
        restyle(text_, text_sheet_);
        break;
    case LiveCardView::Look::Placeholder:
        restyle(text_, placeholder_sheet_);
        break;
    case LiveCardView::Look::Error:
        restyle(text_, error_sheet_);
        break;
    }
}

}  // namespace ambrel
