#include "ui/components/history_card.h"

#include "theme/themes.h"
#include "ui/components/history_action_button.h"
#include "ui/components/restyle.h"
#include "utils/formatting.h"
#include "view/window_icons.h"

#include <QColor>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace ambrel {
namespace {

// A see-through shade of a theme colour. Style sheets read "#rrggbbaa" as
// alpha first, which would turn a faint tint into an opaque muddy colour.
QString tint(const QString& color, int alpha)
{
    const QColor c(color);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

}  // namespace

HistoryCard::HistoryCard(const TranscriptionEntry& entry, const Theme& theme, QWidget* parent, bool is_latest)
    : QFrame(parent), entry_(entry), theme_(theme), is_latest_(is_latest), preview_(HistoryPreview::of(entry.text))
{
    setObjectName(QStringLiteral("history_card"));
    // Every sheet is in place before the children are made: a sheet set on a widget
    // afterwards restyles all of them again.
    restyle(this, _card_sheet());
    const Spacing& s = theme.spacing;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(s.md, s.sm, s.md, s.sm);
    layout->setSpacing(s.xs);

    text_label_ = new QLabel(this);
    text_label_->setObjectName(QStringLiteral("text_label"));
    text_label_->setWordWrap(true);
    // A transcript is never markup: "<b>" or "a < b" must show as spoken, and
    // rich text would also drop the text's own line breaks.
    text_label_->setTextFormat(Qt::PlainText);
    text_label_->setAttribute(Qt::WA_TranslucentBackground);
    restyle(text_label_, _text_sheet());
    layout->addWidget(text_label_);

    meta_label_ = new QLabel(QStringLiteral("%1  \u2022  %2")
                                 .arg(format_timestamp(entry.created_at),
                                      format_duration(static_cast<double>(entry.duration_ms))),
                             this);
    meta_label_->setObjectName(QStringLiteral("meta_label"));
    meta_label_->setAttribute(Qt::WA_TranslucentBackground);
    restyle(meta_label_, _meta_sheet());
    layout->addWidget(meta_label_);

    action_row_ = new QHBoxLayout;
    action_row_->setSpacing(s.xs);
    layout->addLayout(action_row_);
    expand_button_ = _add_button(QStringLiteral("Expand..."), QStringLiteral("expand_button"), QString(),
                                 QStringLiteral("neutral"));
    connect(expand_button_, &QPushButton::clicked, this, &HistoryCard::_toggle_expanded);
    const QString id = entry.id;
    if (entry.state == EntryState::Trashed) {
        auto* restore = _add_button(QStringLiteral("\u21ba Restore"), QStringLiteral("restore_button"),
                                    QStringLiteral("Restore"), QStringLiteral("success"));
        connect(restore, &QPushButton::clicked, this, [this, id] { emit restore_requested(id); });
    } else {
        auto* copy = _add_button(QStringLiteral("Copy"), QStringLiteral("copy_button"), QStringLiteral("Copy"),
                                 QStringLiteral("neutral"));
        copy->set_icon(draw_copy_icon);
        connect(copy, &QPushButton::clicked, this, [this, id] { emit copy_requested(id); });
        auto* share = _add_button(QStringLiteral("\u21ea Share"), QStringLiteral("share_button"),
                                  QStringLiteral("Share"), QStringLiteral("neutral"));
        connect(share, &QPushButton::clicked, this, [this, id] { emit share_requested(id); });
        auto* export_button = _add_button(QStringLiteral("Export\u2026"), QStringLiteral("export_button"),
                                          QStringLiteral("Export"), QStringLiteral("neutral"));
        connect(export_button, &QPushButton::clicked, this, [this, id] { emit export_requested(id); });
    }
    action_row_->addStretch(1);

    apply_theme(theme);
    _update_text_display();

    // Created last so that it lies above everything else on the card.
    overlay_ = new QWidget(this);
    overlay_->setObjectName(QStringLiteral("highlight_overlay"));
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay_->hide();
    overlay_effect_ = new QGraphicsOpacityEffect(overlay_);
    overlay_->setGraphicsEffect(overlay_effect_);
    overlay_animation_ = new QPropertyAnimation(overlay_effect_, "opacity", this);
    overlay_animation_->setObjectName(QStringLiteral("highlight_animation"));
    overlay_animation_->setDuration(FLASH_MS);
}

HistoryActionButton* HistoryCard::_add_button(const QString& text, const QString& name,
                                              const QString& accessible_name, const QString& emphasis)
{
    auto* button = new HistoryActionButton(text, theme_, this, emphasis);
    button->setObjectName(name);
    if (!accessible_name.isEmpty())
        button->setAccessibleName(accessible_name);
    action_row_->addWidget(button);
    return button;
}

QString HistoryCard::_card_sheet() const
{
    const Palette& p = theme_.palette;
    QString background = is_latest_ && entry_.state != EntryState::Trashed ? p.surface_alt : p.surface;
    int border_width = 1;
    QString border_color = p.border;
    if (selected_) {
        background = tint(p.success, 0x22);
        border_width = 2;
        border_color = p.success;
    }
    return QStringLiteral("background-color: %1; border: %2px solid %3; border-radius: %4px;")
        .arg(background)
        .arg(border_width)
        .arg(border_color)
        .arg(theme_.shapes.radius_md);
}

QString HistoryCard::_text_sheet() const
{
    return QStringLiteral("color: %1; ").arg(theme_.palette.text) + font_css(theme_.typography.body);
}

QString HistoryCard::_meta_sheet() const
{
    return QStringLiteral("color: %1; font-size: %2px;").arg(theme_.palette.text_muted).arg(theme_.typography.caption.size);
}

void HistoryCard::apply_theme(const Theme& theme)
{
    theme_ = theme;
    restyle(this, _card_sheet());
    restyle(text_label_, _text_sheet());
    restyle(meta_label_, _meta_sheet());
    for (int i = 0; i < action_row_->count(); ++i) {
        if (auto* button = qobject_cast<HistoryActionButton*>(action_row_->itemAt(i)->widget()))
            button->set_theme(theme);
    }
}

void HistoryCard::set_selected(bool selected)
{
    selected_ = selected;
    apply_theme(theme_);
}

void HistoryCard::_update_text_display()
{
    if (expanded_ || !preview_.truncated) {
        text_label_->setText(preview_.full_text);
        text_label_->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        text_label_->setText(preview_.preview);
        text_label_->setMaximumHeight(PREVIEW_MAX_HEIGHT);
    }
    if (preview_.truncated) {
        expand_button_->setText(expanded_ ? QStringLiteral("Collapse") : QStringLiteral("Expand..."));
        expand_button_->updateGeometry();
        expand_button_->show();
    } else {
        expand_button_->hide();
    }
}

void HistoryCard::_toggle_expanded()
{
    if (!preview_.truncated && !expanded_)
        return;
    expanded_ = !expanded_;
    _update_text_display();
}

void HistoryCard::flash_highlight()
{
    overlay_->setGeometry(rect());
    restyle(overlay_, QStringLiteral("background-color: %1; border-radius: %2px;")
                                .arg(tint(theme_.palette.accent, 0x4d))
                                .arg(theme_.shapes.radius_md));
    overlay_->show();
    overlay_effect_->setOpacity(0.5);
    overlay_animation_->stop();
    overlay_animation_->setStartValue(0.5);
    overlay_animation_->setEndValue(0.0);
    overlay_animation_->start();
}

void HistoryCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    selected_ = !selected_;
    apply_theme(theme_);
    emit selection_changed(entry_.id, selected_);
    event->accept();
}

void HistoryCard::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    if (overlay_)
        overlay_->setGeometry(rect());
}

}  // namespace ambrel
