/*
 * Builds and updates the block of progress widgets and the two message lines that share its place.
 * show_progress fills the block, then swaps it in for the lines; set_progress refreshes the values
 * without changing whether the block shows; hide_progress swaps the lines back. Text set on the
 * error line in the meantime is kept and appears after the swap. Wrapped labels get their height
 * reserved by hand, from the block's fixed width.
 */
#include "ui/status_area.h"

#include "theme/themes.h"
#include "ui/helper_line.h"
#include "utils/formatting.h"
#include "view/progress_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace ambrel {
namespace {

QLabel* message_label(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// Without a role the textRole property stays unset, as for the caption and the percentage.
void set_text_style(QLabel* label, const TextStyle& style, const QString& role = {})
{
    label->setFont(styled_font(label->font(), style));
    if (!role.isEmpty())
        label->setProperty("textRole", role);
}

}  // namespace

// The theme is kept as a copy because set_progress needs its spacing again after construction.
StatusArea::StatusArea(const Theme& theme, QWidget* parent)
    : QWidget(parent), theme_(theme)
{
    setObjectName(QStringLiteral("status_container"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme.spacing.xxs);
    // Not centred as a whole: the message lines take the column's width (their text
    // is centred) so that long messages wrap instead of being cut; the progress
    // block is centred on its own.

    progress_container_ = new QWidget(this);
    progress_container_->setObjectName(QStringLiteral("progress_container"));
    // Together with the equal minimum below this fixes the width at 360, which set_progress relies
    // on when it works out wrapped heights.
    progress_container_->setMaximumWidth(360);
    // Centred, it would otherwise shrink to a word-wrapped caption's narrow size hint.
    progress_container_->setMinimumWidth(360);
    auto* progress_layout = new QVBoxLayout(progress_container_);
    progress_layout->setContentsMargins(0, 0, 0, 0);
    progress_layout->setSpacing(theme.spacing.xs);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(theme.spacing.sm);
    progress_caption_ = new QLabel(progress_container_);
    progress_caption_->setObjectName(QStringLiteral("progress_caption"));
    progress_caption_->setWordWrap(true);
    progress_caption_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    progress_percent_ = new QLabel(QStringLiteral("0%"), progress_container_);
    progress_percent_->setObjectName(QStringLiteral("progress_percent"));
    progress_percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The stretch of 1 gives the caption all the spare width and keeps the percentage at the right
    // edge, at its own size.
    header->addWidget(progress_caption_, 1);
    header->addWidget(progress_percent_);
    progress_layout->addLayout(header);
    progress_bar_ = new QProgressBar(progress_container_);
    progress_bar_->setObjectName(QStringLiteral("progress_bar"));
    // Percentages go to the bar unscaled. QProgressBar ignores a value outside its range, leaving
    // the bar where it was.
    progress_bar_->setRange(0, 100);
    progress_bar_->setTextVisible(false);
    progress_layout->addWidget(progress_bar_);
    progress_position_ = new QLabel(progress_container_);
    progress_position_->setObjectName(QStringLiteral("progress_position"));
    progress_layout->addWidget(progress_position_);
    progress_heard_ = new QLabel(progress_container_);
    progress_heard_->setObjectName(QStringLiteral("progress_heard"));
    progress_heard_->setWordWrap(true);
    progress_layout->addWidget(progress_heard_);
    // Hidden until the first show_progress, so the message lines are what shows at the start.
    progress_container_->hide();
    layout->addWidget(progress_container_, 0, Qt::AlignHCenter);

    helper_label_ = message_label(QStringLiteral("helper_label"), this);
    // Messages reach the label through the helper, which also takes their duration; the progress
    // methods only hide and show the label.
    helper_ = new HelperLine(helper_label_, this);
    layout->addWidget(helper_label_);

    error_label_ = message_label(QStringLiteral("error_label"), this);
    // Lets the user select an error's text with the mouse, to copy it.
    error_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(error_label_);

    const TextStyle& caption = theme.typography.caption;
    set_text_style(helper_label_, caption, QStringLiteral("muted"));
    set_text_style(error_label_, caption, QStringLiteral("danger"));
    set_text_style(progress_caption_, caption);
    set_text_style(progress_percent_, caption);
    set_text_style(progress_position_, caption, QStringLiteral("muted"));
    set_text_style(progress_heard_, caption, QStringLiteral("muted"));
}

void StatusArea::show_message(const QString& text, int duration_ms)
{
    helper_->show_message(text, duration_ms);
}

void StatusArea::set_error(const QString& text)
{
    // Changes the text only: an error set while progress shows stays out of sight until
    // hide_progress.
    error_label_->setText(text);
}

void StatusArea::show_progress(const ProgressView& view)
{
    // Filled before it is shown, so the previous job's caption and percentage never appear.
    set_progress(view);
    progress_container_->show();
    helper_label_->hide();
    error_label_->hide();
}

void StatusArea::hide_progress()
{
    progress_container_->hide();
    // The helper line comes back only if it still has text; the error line comes back even when
    // empty.
    helper_label_->setVisible(!helper_label_->text().isEmpty());
    error_label_->show();
}

void StatusArea::set_progress(const ProgressView& view)
{
    // An unchanged caption is skipped, so frequent updates do not measure the text again.
    if (progress_caption_->text() != view.caption) {
        progress_caption_->setText(view.caption);
        // The centred status column does not hand height-for-width down to a wrapped
        // caption: reserve its wrapped height at the width it will have.
        const int caption_width = progress_container_->maximumWidth() - theme_.spacing.sm -
                                  progress_percent_->fontMetrics().horizontalAdvance(QStringLiteral("100%"));
        // Measuring "100%" instead of the current label keeps the caption's height steady as the
        // percentage gains digits. With a spacing of 8 and a "100%" 30 pixels wide, the caption is
        // measured at 360 - 8 - 30 = 322.
        progress_caption_->setMinimumHeight(progress_caption_->heightForWidth(caption_width));
    }
    progress_bar_->setValue(view.percent);
    progress_percent_->setText(view.percent_label);
    progress_position_->setText(view.position);
    // An empty position hides its label, so it leaves no blank row under the bar.
    progress_position_->setVisible(!view.position.isEmpty());
    // The label holds the text as wrappable returned it, so the new text is converted before
    // comparing; the raw text might never match.
    if (const QString heard = wrappable(view.heard); progress_heard_->text() != heard) {
        // This label has its row to itself, so it is measured at the full 360. Empty text resets
        // the minimum to 0, giving back the room that longer text had reserved.
        progress_heard_->setText(heard);
        // As for the caption: the text grows, and so does the room it needs.
        progress_heard_->setMinimumHeight(view.heard.isEmpty()
                                              ? 0
                                              : progress_heard_->heightForWidth(progress_container_->maximumWidth()));
    }
    progress_heard_->setVisible(!view.heard.isEmpty());
}

}  // namespace ambrel
