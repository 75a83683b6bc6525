/*
 * Builds the page for one transcript and turns clicks, keys and edits on it into signals; it
 * plays, stores and transcribes nothing itself. show_transcript copies the entry into state_ and
 * rebuilds the rows from it, while show_playback moves the slider and repaints just the rows whose
 * lit word changed. Both meet in lit_, the segment and word now lit, which rebuilds and palette
 * changes read to paint the highlight again. An entry without segments gets one row: it sits at 0
 * in rows_ but goes by index -1 in the handlers and signals.
 */
#include "ui/components/transcript_page.h"

#include "theme/themes.h"
#include "ui/components/choice_box.h"
#include "utils/formatting.h"
#include "view/model_options.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <cmath>

namespace ambrel {
namespace {

QPushButton* small_button(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setProperty("variant", QStringLiteral("secondary"));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// Qt offers a key to the shortcuts before the focused widget gets it, so these keys also work with
// the focus on one of the page's buttons. A widget that accepts the ShortcutOverride event keeps
// the key: in a line editor Space types a blank and the arrows move the cursor.
QAction* page_key(QWidget* page, const QKeySequence& keys, const QString& name)
{
    auto* action = new QAction(page);
    action->setObjectName(name);
    action->setShortcut(keys);
    // The keys are the page's while it shows; an editor's own keys come first.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    page->addAction(action);
    return action;
}

}  // namespace

// theme_ is a copy, since rows made long after this call still read its spacing and fonts.
TranscriptPage::TranscriptPage(const Theme& theme, QWidget* parent)
    : QWidget(parent), theme_(theme)
{
    setObjectName(QStringLiteral("transcript_page"));
    const Spacing& s = theme.spacing;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(s.lg, s.md, s.lg, s.md);
    layout->setSpacing(s.sm);

    auto* header = new QHBoxLayout;
    auto* back = small_button(QStringLiteral("\u2190 Back"), QStringLiteral("back_button"), this);
    back->setToolTip(QStringLiteral("Back to the history (Esc)"));
    connect(back, &QPushButton::clicked, this, &TranscriptPage::back_requested);
    header->addWidget(back);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("transcript_title"));
    title_->setFont(styled_font(title_->font(), theme.typography.subtitle));
    header->addWidget(title_, 1);
    layout->addLayout(header);
    meta_ = new QLabel(this);
    meta_->setObjectName(QStringLiteral("transcript_meta"));
    meta_->setProperty("textRole", QStringLiteral("muted"));
    layout->addWidget(meta_);

    play_bar_ = new QWidget(this);
    play_bar_->setObjectName(QStringLiteral("play_bar"));
    auto* bar = new QHBoxLayout(play_bar_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(s.sm);
    play_button_ = small_button(QStringLiteral("Play"), QStringLiteral("play_button"), play_bar_);
    play_button_->setToolTip(QStringLiteral("Play or pause (Space); \u2190 and \u2192 move 5 s"));
    _fit_play_button();
    connect(play_button_, &QPushButton::clicked, this, &TranscriptPage::play_toggled);
    bar->addWidget(play_button_);
    position_ = new QSlider(Qt::Horizontal, play_bar_);
    position_->setObjectName(QStringLiteral("play_position"));
    position_->setAccessibleName(QStringLiteral("Position"));
    // While the handle is held, show_playback leaves it where the user has it; otherwise each
    // position update would pull it away from the pointer.
    connect(position_, &QSlider::sliderPressed, this, [this] { slider_held_ = true; });
    connect(position_, &QSlider::sliderReleased, this, [this] {
        slider_held_ = false;
        emit move_requested(position_->value());
    });
    // actionTriggered comes from the user's actions and not from setValue, so the updates in
    // show_playback do not come back as moves. Qt emits it before value() has changed, hence
    // sliderPosition().
    connect(position_, &QSlider::actionTriggered, this, [this](int action) {
        // Clicks on the groove and the slider's own keys; a drag seeks once, at its end.
        if (action != QAbstractSlider::SliderMove && !slider_held_)
            emit move_requested(position_->sliderPosition());
    });
    bar->addWidget(position_, 1);
    time_ = new QLabel(play_time_text(0, 0), play_bar_);
    time_->setObjectName(QStringLiteral("play_time"));
    bar->addWidget(time_);
    speed_ = new ChoiceBox(play_bar_);
    speed_->setObjectName(QStringLiteral("play_speed"));
    speed_->setAccessibleName(QStringLiteral("Speed"));
    for (const double speed : PLAY_SPEEDS)
        speed_->addItem(speed_text(speed), speed);
    // activated fires for a choice by the user only; the setCurrentIndex in show_playback does not
    // ask for the speed again.
    connect(speed_, &QComboBox::activated, this,
            [this](int index) { emit speed_requested(speed_->itemData(index).toDouble()); });
    bar->addWidget(speed_);
    layout->addWidget(play_bar_);
    audio_note_ = new QLabel(QStringLiteral("The audio of this transcript is no longer there; it cannot be played."),
                             this);
    audio_note_->setObjectName(QStringLiteral("audio_note"));
    audio_note_->setProperty("textRole", QStringLiteral("muted"));
    audio_note_->setWordWrap(true);
    layout->addWidget(audio_note_);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("transcript_scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    rows_holder_ = new QWidget(scroll);
    rows_holder_->setObjectName(QStringLiteral("transcript_rows"));
    rows_layout_ = new QVBoxLayout(rows_holder_);
    rows_layout_->setContentsMargins(0, 0, 0, 0);
    rows_layout_->setSpacing(s.xs);
    scroll->setWidget(rows_holder_);
    layout->addWidget(scroll, 1);

    auto* again = new QHBoxLayout;
    again->addWidget(new QLabel(QStringLiteral("Transcribe again with"), this));
    again_model_ = new ChoiceBox(this);
    again_model_->setObjectName(QStringLiteral("again_model"));
    again_model_->setAccessibleName(QStringLiteral("Model"));
    again->addWidget(again_model_);
    again_button_ = small_button(QStringLiteral("Transcribe again"), QStringLiteral("again_button"), this);
    connect(again_button_, &QPushButton::clicked, this,
            [this] { emit again_requested(again_model_->currentData().toString()); });
    again->addWidget(again_button_);
    again_note_ = new QLabel(this);
    again_note_->setObjectName(QStringLiteral("again_note"));
    again_note_->setProperty("textRole", QStringLiteral("muted"));
    again_note_->setWordWrap(true);
    again->addWidget(again_note_, 1);
    layout->addLayout(again);

    // The shortcut belongs to the page and stays live when the play bar is hidden, so it checks
    // for audio itself.
    connect(page_key(this, QKeySequence(Qt::Key_Space), QStringLiteral("play_key")), &QAction::triggered, this, [this] {
        if (state_.audio_available)
            emit play_toggled();
    });
    connect(page_key(this, QKeySequence(Qt::Key_Left), QStringLiteral("back_5s_key")), &QAction::triggered, this,
            [this] { _step(-KEY_STEP_MS); });
    connect(page_key(this, QKeySequence(Qt::Key_Right), QStringLiteral("forward_5s_key")), &QAction::triggered, this,
            [this] { _step(KEY_STEP_MS); });
    connect(page_key(this, QKeySequence(Qt::Key_Escape), QStringLiteral("back_key")), &QAction::triggered, this,
            &TranscriptPage::back_requested);
}

void TranscriptPage::show_transcript(const TranscriptPageState& state)
{
    // Compared before state_ is overwritten, which would make the two ids equal each time.
    const bool same_entry = state.entry.id == state_.entry.id;
    state_ = state;
    const TranscriptionEntry& entry = state.entry;
    title_->setText(format_timestamp(entry.created_at));
    QStringList meta{format_duration(double(entry.duration_ms))};
    // The model may be stored as a path; its label is looked up by the last part, so models/x.bin
    // is looked up as x.bin.
    if (entry.model)
        meta << model_label_for(QFileInfo(*entry.model).fileName());
    if (entry.recognised_text)
        meta << QStringLiteral("corrected");
    meta_->setText(meta.join(QStringLiteral("  \u2022  ")));
    play_bar_->setVisible(state.audio_available);
    audio_note_->setVisible(!state.audio_available);
    // Read before clear(), which drops the current item and its data.
    const QVariant chosen = again_model_->currentData();
    again_model_->clear();
    for (const AgainModel& model : state.models)
        again_model_->addItem(model.label, model.name);
    // A refresh of the same entry keeps the model the user picked if it is still listed; findData
    // gives -1 for one that is gone. Another entry starts from again_choice.
    if (const int kept = again_model_->findData(chosen); same_entry && kept >= 0)
        again_model_->setCurrentIndex(kept);
    else
        again_model_->setCurrentIndex(again_choice(state.models, entry.model));
    const bool can_again = state.audio_available && !state.models.isEmpty() && !state.again_running;
    again_model_->setEnabled(can_again);
    again_button_->setEnabled(can_again);
    again_note_->setText(state.again_note);
    // The place lit in one entry means nothing in another. For the same entry it stays, and
    // _rebuild_rows paints it into the new rows.
    if (!same_entry)
        lit_ = {};
    _rebuild_rows();
}

void TranscriptPage::show_playback(const PlaybackState& playback)
{
    playback_ = playback;
    _fit_play_button();
    play_button_->setText(playback.playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    // The slider counts in int milliseconds, so longer times stop at INT_MAX, almost 25 days. The
    // range comes first because setValue clips to it: with a range of 0 to 0, a position of 5000
    // would end up as 0.
    position_->setRange(0, int(std::min<qint64>(playback.duration_ms, INT_MAX)));
    if (!slider_held_)
        position_->setValue(int(std::min<qint64>(playback.position_ms, INT_MAX)));
    time_->setText(play_time_text(playback.position_ms, playback.duration_ms));
    // The speeds are doubles and are compared with a tolerance; one that matches no item leaves
    // the box as it is.
    for (int i = 0; i < speed_->count(); ++i)
        if (qFuzzyCompare(speed_->itemData(i).toDouble(), playback.speed))
            speed_->setCurrentIndex(i);
    if (!playback.error.isEmpty()) {
        audio_note_->setText(playback.error);
        audio_note_->show();
    }
    const PlayPlace now = place_at(state_.entry.segments, playback.position_ms);
    // An update that stays within the lit word ends here, without building any text.
    if (now == lit_)
        return;
    // The old row is cleared before the new one is lit, as both may be the same row: going from
    // word 3 to word 4 of segment 2 paints row 2 plain and then with word 4. The other way round
    // would leave it plain.
    const PlayPlace before = std::exchange(lit_, now);
    if (before.segment >= 0)
        _paint_row(before.segment, -1);
    if (now.segment >= 0)
        _paint_row(now.segment, now.word);
}

void TranscriptPage::_rebuild_rows()
{
    // takeAt removes only the layout's item; the row widget stays a child of the holder and has to
    // be taken out by itself. The stretch at the end has no widget, just an item to delete.
    while (QLayoutItem* item = rows_layout_->takeAt(0)) {
        // Later: a correction is kept from inside its editor's own key handling.
        if (QWidget* row = item->widget()) {
            row->hide();
            row->setParent(nullptr);
            row->deleteLater();
        }
        delete item;
    }
    // Emptied before _make_row appends to it: a row's place in rows_ is the index of its segment.
    rows_.clear();
    const QList<TranscriptionSegment>& segments = state_.entry.segments;
    if (segments.isEmpty()) {
        // An entry without segments is one block of text, corrected as a whole.
        TranscriptionSegment whole;
        whole.text = state_.entry.text;
        whole.end_ms = state_.entry.duration_ms;
        whole.recognised_text = state_.entry.recognised_text;
        // Index -1 turns off the time button and the word links, and goes out with the correction
        // and undo signals to mean the whole text.
        rows_layout_->addWidget(_make_row(-1, whole));
    }
    for (int i = 0; i < segments.size(); ++i)
        rows_layout_->addWidget(_make_row(i, segments[i]));
    rows_layout_->addStretch(1);
    // _make_row leaves the labels empty. They are painted once all rows are in rows_, since
    // _paint_row ignores an index past its end. For an entry without segments, i is 0 here and not
    // -1.
    for (int i = 0; i < rows_.size(); ++i)
        _paint_row(i, i == lit_.segment ? lit_.word : -1);
}

// Builds one row and appends its parts to rows_, so segments must be passed in order. The handlers
// capture the index and look up the row or segment when they run; this works because each new
// state replaces the rows along with the segments.
QWidget* TranscriptPage::_make_row(int index, const TranscriptionSegment& segment)
{
    auto* row = new QWidget(rows_holder_);
    row->setObjectName(QStringLiteral("segment_row"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme_.spacing.sm);
    auto* time = small_button(format_duration(double(segment.start_ms)), QStringLiteral("segment_time"), row);
    time->setToolTip(QStringLiteral("Play from here"));
    time->setEnabled(state_.audio_available && index >= 0);
    // The start is copied into the handler: segment may be a local of _rebuild_rows, gone by the
    // time of a click.
    connect(time, &QPushButton::clicked, this, [this, start = segment.start_ms] { emit seek_requested(start); });
    layout->addWidget(time, 0, Qt::AlignTop);

    Row parts;
    auto* texts = new QVBoxLayout;
    parts.text = new QLabel(row);
    parts.text->setObjectName(QStringLiteral("segment_text"));
    parts.text->setWordWrap(true);
    parts.text->setTextFormat(Qt::RichText);
    parts.text->setFont(styled_font(parts.text->font(), theme_.typography.body));
    parts.text->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(parts.text, &QLabel::linkActivated, this, [this, index](const QString& link) {
        if (!state_.audio_available || index < 0)
            return;
        if (const qint64 at = seek_for_link(state_.entry.segments[index], link); at >= 0)
            emit seek_requested(at);
    });
    texts->addWidget(parts.text);
    parts.editor = new QLineEdit(segment.text.trimmed(), row);
    parts.editor->setObjectName(QStringLiteral("segment_editor"));
    parts.editor->setFont(parts.text->font());
    // Esc leaves the editor, not the page, whose own Esc would otherwise be ambiguous.
    parts.editor->installEventFilter(this);
    parts.editor->hide();
    connect(parts.editor, &QLineEdit::returnPressed, this, [this, index] { _finish_edit(index, true); });
    texts->addWidget(parts.editor);
    layout->addLayout(texts, 1);

    parts.edit = small_button(QStringLiteral("Edit"), QStringLiteral("edit_button"), row);
    parts.edit->setToolTip(QStringLiteral("Correct this text (Enter keeps it, Esc leaves it)"));
    // The editor's visibility is the record of whether the row is being edited; there is no
    // separate flag. The same button thus begins an edit and keeps it.
    connect(parts.edit, &QPushButton::clicked, this, [this, index] {
        if (_row(index).editor->isVisible())
            _finish_edit(index, true);
        else
            _start_edit(index);
    });
    layout->addWidget(parts.edit, 0, Qt::AlignTop);
    parts.undo = small_button(QStringLiteral("Undo"), QStringLiteral("undo_button"), row);
    parts.undo->setToolTip(QStringLiteral("Back to the recogniser's text: %1").arg(segment.recognised_text.value_or(QString())));
    parts.undo->setVisible(segment.recognised_text.has_value());
    connect(parts.undo, &QPushButton::clicked, this, [this, index] { emit undo_requested(index); });
    layout->addWidget(parts.undo, 0, Qt::AlignTop);
    rows_ << parts;
    return row;
}

void TranscriptPage::_paint_row(int index, int lit_word)
{
    if (index < 0 || index >= rows_.size())
        return;
    const bool whole = state_.entry.segments.isEmpty();
    // A segment is read only if there are some; index 0 of an empty list would be out of range.
    TranscriptionSegment segment = whole ? TranscriptionSegment{} : state_.entry.segments[index];
    if (whole)
        segment.text = state_.entry.text;
    rows_[index].text->setText(segment_html(segment, lit_word, _colors()));
}

void TranscriptPage::_start_edit(int index)
{
    const Row& row = _row(index);
    row.text->hide();
    row.editor->show();
    row.editor->setFocus();
    row.edit->setText(QStringLiteral("Keep"));
}

// row refers into rows_, and a slot of correction_requested may lead to show_transcript, which
// replaces the rows. So the text is copied and the row put back first, and the signal goes out
// last; nothing may use row after it.
void TranscriptPage::_finish_edit(int index, bool keep)
{
    const Row& row = _row(index);
    const QString text = row.editor->text();
    row.editor->hide();
    row.text->show();
    row.edit->setText(QStringLiteral("Edit"));
    if (keep)
        emit correction_requested(index, text);
}

void TranscriptPage::_step(qint64 step_ms)
{
    if (state_.audio_available)
        emit move_requested(stepped_position(playback_.position_ms, step_ms, playback_.duration_ms));
}

SegmentColors TranscriptPage::_colors() const
{
    // Of the palette's two text colours, the one that reads best on the highlight:
    // a dark theme's highlighted text is meant for light selections.
    const QColor lit = palette().color(QPalette::Highlight);
    // Lightness runs from 0 to 1. With a highlight of 0.8, text at 0.1 is 0.7 away and highlighted
    // text at 1.0 just 0.2, so the plain text colour is used. At equal distance the highlighted
    // text colour wins.
    const auto distance = [&lit](const QColor& c) { return std::abs(c.lightnessF() - lit.lightnessF()); };
    const QColor text = palette().color(QPalette::WindowText);
    const QColor highlighted = palette().color(QPalette::HighlightedText);
    return {text, distance(highlighted) >= distance(text) ? highlighted : text, lit};
}

void TranscriptPage::_fit_play_button()
{
    // As wide for "Pause" as for "Play", so that the bar does not shift as it toggles;
    // measured as the button measures itself, in the font and padding the style sheet
    // gives it once polished.
    play_button_->ensurePolished();
    QStyleOptionButton option;
    option.initFrom(play_button_);
    option.text = QStringLiteral("Pause");
    const QSize text = play_button_->fontMetrics().size(Qt::TextShowMnemonic, option.text);
    const int width = play_button_->style()->sizeFromContents(QStyle::CT_PushButton, &option, text, play_button_).width();
    // show_playback comes through here on each update; the test keeps an unchanged width from
    // being set again.
    if (play_button_->minimumWidth() != width)
        play_button_->setMinimumWidth(width);
}

// Esc reaches an open editor in two events: the accepted ShortcutOverride, then the KeyPress that
// ends the edit without a correction. Both are QKeyEvents, so the cast holds for either.
// Everything else goes on to the base class.
bool TranscriptPage::eventFilter(QObject* watched, QEvent* event)
{
    const bool override = event->type() == QEvent::ShortcutOverride;
    if ((override || event->type() == QEvent::KeyPress) && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        for (int i = 0; i < rows_.size(); ++i) {
            if (rows_[i].editor != watched)
                continue;
            // Accepting the override sends Esc to the editor as a key, past the page's shortcut.
            if (override)
                event->accept();
            else
                _finish_edit(state_.entry.segments.isEmpty() ? -1 : i, false);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TranscriptPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        _fit_play_button();
    // The words' colours are written into their text: a new theme paints them again.
    if (event->type() == QEvent::PaletteChange)
        for (int i = 0; i < rows_.size(); ++i)
            _paint_row(i, i == lit_.segment ? lit_.word : -1);
}

}  // namespace ambrel
