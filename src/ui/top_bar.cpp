/*
 * Lays out two icon buttons with a badge centred between them and restyles all three when their
 * inputs change. Both routes end in _render: show_badge first stores what the window is doing,
 * while changeEvent reuses the stored inputs under a new palette or style. Colours are looked up
 * from the widget's palette each time, whereas spacing and the badge's font are taken once, from
 * the theme given to the constructor. The buttons have no command until set_actions ties them to
 * one.
 */
#include "ui/top_bar.h"

#include "theme/theme_palette.h"
#include "theme/themes.h"
#include "ui/status_badge.h"
#include "view/window_icons.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace ambrel {
namespace {

// A round button whose icon is drawn in the palette's text colour.
QPushButton* icon_button(QWidget* parent, const QString& name, const QString& accessible_name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(accessible_name);
    // Set before the button is first shown, so that a style sheet selecting on it applies without
    // a repolish.
    button->setProperty("variant", QStringLiteral("icon"));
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
    : QWidget(parent)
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
    QFont font = styled_font(badge_->font(), theme.typography.caption);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    badge_->setFont(font);
    badge_->set_padding(theme.spacing.md, theme.spacing.xs);
    badge_layout->addWidget(badge_);
    // The wrapper takes all the width between the buttons, and as these are equally wide the badge
    // sits in the middle of the bar.
    layout->addWidget(badge_wrapper, 1);

    import_button_ = icon_button(this, QStringLiteral("import_button"), QStringLiteral("Import audio"));
    layout->addWidget(import_button_);
    // Comes last because it needs the buttons and the badge; the default inputs give the first
    // look.
    _render();
}

void TopBar::show_badge(const BadgeInputs& inputs)
{
    badge_inputs_ = inputs;
    _render();
}

void TopBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Setting a style sheet again arrives as StyleChange. _render restyles only the child widgets,
    // so it does not bring this event back to the bar.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        _render();
}

void TopBar::_render()
{
    const Theme& theme = theme_for(palette());
    const BadgeContent content = status_badge_content(badge_inputs_, theme.palette);
    badge_->set_badge_colors(content.background, content.border, theme.shapes.pill);
    badge_->set_text_color(content.text_color);
    badge_->setText(content.text);
    const QString text = theme.palette.text;
    set_icon(settings_button_, settings_icon(text));
    set_icon(import_button_, import_icon(text));
}

void TopBar::set_actions(QAction* settings, QAction* import_audio)
{
    // Both actions must exist, and one call is enough: a further call would add connections to the
    // earlier ones, and a click would trigger an action twice. The tooltip is copied now and does
    // not follow later changes to the action.
    for (auto [button, action] : {std::pair{settings_button_, settings}, std::pair{import_button_, import_audio}}) {
        button->setToolTip(action->toolTip());
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
    }
}
}  // namespace ambrel
