/*
 * Builds one card of the history list and turns clicks and keys on it into signals that carry the
 * entry's id; the entry itself is not changed here. The constructor creates the labels, buttons
 * and overlay once, with the buttons picked by the entry's state. What the text label and the
 * expand button show is derived from expanded_ and the preview, so a change of expanded_ has to be
 * followed by _update_text_display(). Selection lives in selected_ and is mirrored in a style
 * property; a click reports it by signal, while set_selected() stays silent so that the owner gets
 * no echo of its own change.
 */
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
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace ambrel {
// The entry and theme are copied, so the card does not depend on the caller's list staying alive.
// The preview is worked out once, from the text as it is now.
HistoryCard::HistoryCard(const TranscriptionEntry& entry, const Theme& theme, QWidget* parent, bool is_latest)
    : QFrame(parent), entry_(entry), theme_(theme), is_latest_(is_latest), preview_(HistoryPreview::of(entry.text))
{
    setObjectName(QStringLiteral("history_card"));
    // A trashed entry never gets the "latest" look, even when is_latest is passed as true;
    // is_latest() still returns the flag as given.
    setProperty("latest", is_latest && entry.state != EntryState::Trashed);
    setProperty("selected", false);
    // Reached with Tab: Enter opens the transcript.
    setFocusPolicy(Qt::TabFocus);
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
    layout->addWidget(text_label_);

    // Both values go into one arg() call, so a percent sign in the first could not be taken for a
    // place marker by the second.
    meta_label_ = new QLabel(QStringLiteral("%1  \u2022  %2")
                                 .arg(format_timestamp(entry.created_at),
                                      format_duration(static_cast<double>(entry.duration_ms))),
                             this);
    meta_label_->setObjectName(QStringLiteral("meta_label"));
    meta_label_->setAttribute(Qt::WA_TranslucentBackground);
    layout->addWidget(meta_label_);

    action_row_ = new QHBoxLayout;
    action_row_->setSpacing(s.xs);
    layout->addLayout(action_row_);
    // No accessible name is given, because the label switches between "Expand..." and "Collapse"
    // and a fixed name would hide that from a screen reader.
    expand_button_ = _add_button(QStringLiteral("Expand..."), QStringLiteral("expand_button"), QString(),
                                 QStringLiteral("neutral"));
    connect(expand_button_, &QPushButton::clicked, this, &HistoryCard::_toggle_expanded);
    const QString id = entry.id;
    // A trashed entry can be restored and nothing else; keyPressEvent() keeps to the same rule by
    // not opening it on Enter.
    if (entry.state == EntryState::Trashed) {
        auto* restore = _add_button(QStringLiteral("\u21ba Restore"), QStringLiteral("restore_button"),
                                    QStringLiteral("Restore"), QStringLiteral("success"));
        connect(restore, &QPushButton::clicked, this, [this, id] { emit restore_requested(id); });
    } else {
        auto* open = _add_button(QStringLiteral("Open"), QStringLiteral("open_button"),
                                 QStringLiteral("Open the transcript"), QStringLiteral("neutral"));
        open->setToolTip(QStringLiteral("Listen, follow the words and correct them"));
        connect(open, &QPushButton::clicked, this, [this, id] { emit open_requested(id); });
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
    // Sets the label's text and shows or hides the expand button, so both must exist by now.
    _update_text_display();

    // Created last so that it lies above everything else on the card.
    overlay_ = new QWidget(this);
    overlay_->setObjectName(QStringLiteral("highlight_overlay"));
    // The overlay covers the buttons too; without this it would swallow clicks during and after a
    // flash.
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay_->hide();
    overlay_effect_ = new QGraphicsOpacityEffect(overlay_);
    overlay_->setGraphicsEffect(overlay_effect_);
    // The opacity comes from a graphics effect because Qt's own windowOpacity property works for
    // top-level windows, not for a child widget.
    overlay_animation_ = new QPropertyAnimation(overlay_effect_, "opacity", this);
    overlay_animation_->setObjectName(QStringLiteral("highlight_animation"));
    overlay_animation_->setDuration(FLASH_MS);
}

// Appends to the action row, so the order of the calls is the order on screen, and calls must come
// before the row's final stretch. The card owns the button.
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

void HistoryCard::set_selected(bool selected)
{
    selected_ = selected;
    // A plain setProperty() would not make Qt re-evaluate style sheet rules that select on this
    // property.
    set_style_property(this, "selected", selected);
}

void HistoryCard::_update_text_display()
{
    // A text that was not cut shows full_text although expanded_ is false, which keeps its line
    // breaks; the preview has them collapsed.
    if (expanded_ || !preview_.truncated) {
        text_label_->setText(wrappable(preview_.full_text));
        // Lifts the cap left by the collapsed state, which would otherwise clip the expanded text
        // at 96 pixels.
        text_label_->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        text_label_->setText(wrappable(preview_.preview));
        // In a narrow card even the shortened text can wrap onto many lines; the cap bounds the
        // height.
        text_label_->setMaximumHeight(PREVIEW_MAX_HEIGHT);
    }
    if (preview_.truncated) {
        expand_button_->setText(expanded_ ? QStringLiteral("Collapse") : QStringLiteral("Expand..."));
        // The two labels differ in width, so the layout has to ask for the size again.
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
    // The overlay is in no layout, so it is fitted by hand here and in resizeEvent().
    overlay_->setGeometry(rect());
    overlay_->show();
    overlay_effect_->setOpacity(0.5);
    // start() does nothing on a running animation, so a second flash within the 600 ms needs the
    // stop to begin again at 0.5. The fade is linear: 0.25 after 300 ms. At the end the overlay
    // stays shown but fully transparent.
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
    // State and look change before the signal goes out, so a slot that asks is_selected() gets the
    // new value.
    selected_ = !selected_;
    set_style_property(this, "selected", selected_);
    emit selection_changed(entry_.id, selected_);
    event->accept();
}

void HistoryCard::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && entry_.state != EntryState::Trashed && event->modifiers() == Qt::NoModifier) {
        emit open_requested(entry_.id);
        event->accept();
        return;
    }
    // The base class ignores the key, which lets it travel on to the parent widget.
    QFrame::keyPressEvent(event);
}

void HistoryCard::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // A resize can arrive before the constructor has created the overlay; the pointer is null
    // until then.
    if (overlay_)
        overlay_->setGeometry(rect());
}

}  // namespace ambrel
