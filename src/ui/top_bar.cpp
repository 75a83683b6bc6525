#include "ui/top_bar.h"

#include "theme/button_sheet.h"
#include "theme/themes.h"
#include "ui/components/restyle.h"
#include "ui/status_badge.h"
#include "view/window_icons.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace ambrel {
namespace {

// A round button whose icon is painted by the theming pass.
QPushButton* icon_button(QWidget* parent, const QString& name, const QString& accessible_name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(accessible_name);
    button->setFixedSize(42, 42);
    return button;
}

void set_icon(QPushButton* button, const QPixmap& icon)
{
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(WINDOW_ICON_SIZE, WINDOW_ICON_SIZE));
}

}  // namespace

TopBar::TopBar(const Theme& theme, QWidget* parent)
    : QWidget(parent), theme_(theme)
{
    setObjectName(QStringLiteral("top_bar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, theme.spacing.sm, 0, 0);
    layout->setSpacing(theme.spacing.lg);

    settings_button_ = icon_button(this, QStringLiteral("settings_button"), QStringLiteral("Settings"));
    layout->addWidget(settings_button_);

    auto* badge_wrapper = new QWidget(this);
    badge_wrapper->setObjectName(QStringLiteral("badge_wrapper"));
    auto* badge_layout = new QVBoxLayout(badge_wrapper);
    badge_layout->setContentsMargins(0, 0, 0, 0);
    badge_layout->setAlignment(Qt::AlignCenter);
    badge_ = new StatusBadge(badge_wrapper);
    badge_->setObjectName(QStringLiteral("status_badge"));
    badge_->setText(QStringLiteral("Idle"));
    badge_layout->addWidget(badge_);
    layout->addWidget(badge_wrapper, 1);

    import_button_ = icon_button(this, QStringLiteral("import_button"), QStringLiteral("Import audio"));
    layout->addWidget(import_button_);
}

void TopBar::show_badge(const BadgeContent& content)
{
    QFont font = styled_font(badge_->font(), theme_.typography.caption);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    badge_->setFont(font);
    badge_->set_padding(theme_.spacing.md, theme_.spacing.xs);
    badge_->set_badge_colors(content.background, content.border, theme_.shapes.pill);
    badge_->set_text_color(content.text_color);
    badge_->setText(content.text);
}

void TopBar::set_actions(QAction* settings, QAction* import_audio)
{
    for (auto [button, action] : {std::pair{settings_button_, settings}, std::pair{import_button_, import_audio}}) {
        button->setToolTip(action->toolTip());
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
    }
}

void TopBar::apply_theme(const Theme& theme)
{
    theme_ = theme;
    const Palette& p = theme.palette;
    const QString sheet = button_sheet({.background = p.surface_alt,
                                        .text = p.text,
                                        .border = p.border,
                                        .radius = settings_button_->height() / 2,
                                        .font = font_css(theme.typography.body),
                                        .disabled_text = p.text_muted});
    restyle(settings_button_, sheet);
    restyle(import_button_, sheet);
    set_icon(settings_button_, settings_icon(p.text));
    set_icon(import_button_, import_icon(p.text));
}

}  // namespace ambrel
