/*
 * Builds a grid of rows for the dictation key, its mode, a problem note and the tray switch, and
 * turns the user's edits into signals. The key editor reports on two paths: _on_edited() emits a
 * finished sequence cut to one combination, and the keySequenceChanged handler emits only the
 * empty one. update_state() writes settings into the same widgets with their signals blocked, so a
 * pushed state cannot come back as a request.
 */
#include "ui/components/dictation_settings.h"

#include "theme/themes.h"
#include "ui/components/choice_box.h"
#include "ui/components/toggle_switch.h"

#include <QGridLayout>
#include <QKeySequenceEdit>
#include <QLabel>

namespace ambrel {
namespace {

QLabel* make_label(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

}  // namespace

DictationSettings::DictationSettings(const Theme& theme, QWidget* parent) : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(theme.spacing.sm);
    grid->setVerticalSpacing(theme.spacing.md);

    shortcut_label_ = make_label(QStringLiteral("Dictation shortcut"), QStringLiteral("dictation_shortcut_label"), this);
    shortcut_edit_ = new QKeySequenceEdit(this);
    shortcut_edit_->setObjectName(QStringLiteral("dictation_shortcut_edit"));
    shortcut_edit_->setClearButtonEnabled(true);
    // The editor has no caption of its own for a screen reader, so it borrows the row label's
    // text.
    shortcut_edit_->setAccessibleName(shortcut_label_->text());
    shortcut_label_->setBuddy(shortcut_edit_);
    grid->addWidget(shortcut_label_, 0, 0);
    grid->addWidget(shortcut_edit_, 0, 1);

    mode_label_ = make_label(QStringLiteral("Dictation mode"), QStringLiteral("dictation_mode_label"), this);
    mode_combo_ = new ChoiceBox(this);
    mode_combo_->setObjectName(QStringLiteral("dictation_mode_combo"));
    // Each item carries its enum value as data. The change handler and update_state() both go by
    // that data, so the items can be reordered without changing what they mean.
    mode_combo_->addItem(QStringLiteral("Press to start, press to stop"), int(DictationMode::Toggle));
    mode_combo_->addItem(QStringLiteral("Record while held"), int(DictationMode::Hold));
    mode_combo_->setAccessibleName(mode_label_->text());
    mode_label_->setBuddy(mode_combo_);
    grid->addWidget(mode_label_, 1, 0);
    grid->addWidget(mode_combo_, 1, 1);

    note_label_ = make_label(QString(), QStringLiteral("dictation_shortcut_note"), this);
    note_label_->setWordWrap(true);
    note_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden until update_state() brings a problem; a hidden widget takes no space in the grid.
    note_label_->hide();
    grid->addWidget(note_label_, 2, 0, 1, 2);

    tray_label_ = make_label(QStringLiteral("Keep running in the tray"), QStringLiteral("keep_in_tray_switch_label"), this);
    tray_switch_ = new ToggleSwitch(this);
    tray_switch_->setObjectName(QStringLiteral("keep_in_tray_switch"));
    tray_switch_->set_row_label(tray_label_);
    grid->addWidget(tray_label_, 3, 0);
    grid->addWidget(tray_switch_, 3, 1, Qt::AlignRight);
    // The label column takes all spare width, which keeps the controls together at the right edge.
    grid->setColumnStretch(0, 1);

    connect(shortcut_edit_, &QKeySequenceEdit::editingFinished, this, &DictationSettings::_on_edited);
    // The clear button ends no editing; an empty key is the user's choice at once.
    connect(shortcut_edit_, &QKeySequenceEdit::keySequenceChanged, this, [this](const QKeySequence& sequence) {
        // Non-empty sequences are passed over here because they arrive while the user may still be
        // typing; _on_edited() takes them once editing ends.
        if (sequence.isEmpty())
            emit shortcut_changed(QString());
    });
    // Connected after the items are added: the first addItem() moves the index from -1 to 0, which
    // would otherwise count as a mode change.
    connect(mode_combo_, &QComboBox::currentIndexChanged, this,
            [this](int index) { emit mode_changed(DictationMode(mode_combo_->itemData(index).toInt())); });
    connect(tray_switch_, &QCheckBox::toggled, this, &DictationSettings::keep_in_tray_toggled);
    const Typography& t = theme.typography;
    for (QLabel* label : {shortcut_label_, mode_label_, tray_label_})
        label->setFont(styled_font(label->font(), t.body));
    note_label_->setFont(styled_font(note_label_->font(), t.caption));
    // Set before the label is first shown, so a style-sheet selector on the property matches from
    // the first polish.
    note_label_->setProperty("textRole", QStringLiteral("danger"));
}

void DictationSettings::_on_edited()
{
    const QKeySequence sequence = shortcut_edit_->keySequence();
    // The keySequenceChanged handler has already reported the empty key, so a second signal is
    // avoided.
    if (sequence.isEmpty())
        return;
    // A global key is one combination; the editor takes up to four.
    const QKeySequence first(sequence[0]);
    // "Ctrl+K, Ctrl+D" is cut to "Ctrl+K" and written back so that the editor shows what is
    // emitted. Signals are blocked meanwhile, since the rewrite is not a new edit.
    if (first != sequence) {
        const bool blocked = shortcut_edit_->blockSignals(true);
        shortcut_edit_->setKeySequence(first);
        shortcut_edit_->blockSignals(blocked);
    }
    emit shortcut_changed(first.toString(QKeySequence::PortableText));
}

void DictationSettings::update_state(const SettingsState& state, const std::optional<QString>& problem)
{
    {
        // The former blocking state is kept and put back, so a block set by a caller outlasts this
        // call.
        const bool blocked = shortcut_edit_->blockSignals(true);
        shortcut_edit_->setKeySequence(QKeySequence::fromString(state.dictation_shortcut, QKeySequence::PortableText));
        shortcut_edit_->blockSignals(blocked);
    }
    {
        const bool blocked = mode_combo_->blockSignals(true);
        // findData() gives -1 for a mode that is not in the list; the first item is then selected
        // instead of leaving the box blank.
        mode_combo_->setCurrentIndex(std::max(0, mode_combo_->findData(int(state.dictation_mode))));
        mode_combo_->blockSignals(blocked);
    }
    {
        const bool blocked = tray_switch_->blockSignals(true);
        tray_switch_->setChecked(state.keep_running_in_tray);
        tray_switch_->blockSignals(blocked);
    }
    note_label_->setText(problem.value_or(QString()));
    // Visibility follows the optional, not the text: a problem with an empty string still shows
    // the row.
    note_label_->setVisible(problem.has_value());
}

}  // namespace ambrel
