/*
 * Builds the settings card from top to bottom into one vertical layout, then keeps its controls in
 * step with the state the window pushes in. What the user does leaves as a signal. update_state()
 * writes values back with the controls' signals blocked, so a push is never mistaken for a user's
 * change and anything normally driven by those signals is set there by hand. Which switches exist
 * comes from settings_switches(); some of them bring extra widgets that later code relies on.
 * Downloads, for the speech models and for the detector, share one table keyed by model name.
 */
#include "ui/components/settings_panel.h"

#include "catalogue/detector_model.h"
#include "catalogue/whisper_languages.h"
#include "theme/themes.h"
#include "ui/components/choice_box.h"
#include "ui/components/dictation_settings.h"
#include "ui/components/focus_ring.h"
#include "ui/components/model_chip.h"
#include "ui/components/model_download_control.h"
#include "ui/components/toggle_switch.h"
#include "view/model_options.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>

namespace ambrel {

namespace {

// These bounds serve both the spin box's range and the clamp in _step_seconds(), so the two cannot
// drift apart.
constexpr int MIN_SECONDS = 3;
constexpr int MAX_SECONDS = 30;

// The layout is returned without a parent; the caller hands it over with addLayout() or
// setLayout(), which takes ownership. Zero margins keep rows flush with the card's own padding.
QHBoxLayout* row_layout(int spacing)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

// The variant is a dynamic property, set here before the button is shown, so a style sheet
// selector on it matches at the first polish. Changing it later would need set_style_property().
QPushButton* make_button(const QString& text, const QString& name, const QString& variant, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setProperty("variant", variant);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

// The order of construction matters. The card's layout must exist before the row helpers run,
// because they fetch it through layout(). The switch loop must meet translate_to_english,
// skip_silence and auto_stop_on_silence, because _add_after() creates for them the widgets that
// the end of this constructor and update_state() use without a null check.
SettingsPanel::SettingsPanel(const Theme& theme, const QList<ModelOption>& model_options, QWidget* parent)
    : QFrame(parent), theme_(theme), model_options_(model_options)
{
    setObjectName(QStringLiteral("DesktopSettingsPanel"));
    setProperty("role", QStringLiteral("card"));
    const Spacing& s = theme.spacing;

    // Passing `this` installs the layout on the card, which is what makes layout() return it in
    // the helpers.
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(s.md);
    layout->setContentsMargins(s.lg, s.lg, s.lg, s.lg);

    auto* header = row_layout(s.sm);
    header_label_ = _make_label(QStringLiteral("Recording settings"), QStringLiteral("header_label"));
    toggle_button_ = make_button(QStringLiteral("Hide"), QStringLiteral("toggle_button"), QStringLiteral("secondary"), this);
    header->addWidget(header_label_, 1);
    header->addWidget(toggle_button_, 0, Qt::AlignRight);
    layout->addLayout(header);
    connect(toggle_button_, &QPushButton::clicked, this, &SettingsPanel::toggle_requested);

    _add_audio_source_row();
    for (const SettingsSwitch& row : settings_switches()) {
        ToggleSwitch* control = _add_switch_row(row);
        // The member is captured by value: the lambda outlives the loop variable it comes from.
        connect(control, &QCheckBox::toggled, this,
                [this, member = row.member](bool checked) { emit switch_toggled(member, checked); });
        // This has to follow its own _add_switch_row() directly, since it takes the switch just
        // added from the back of switch_rows_.
        _add_after(row.member);
    }
    dictation_ = new DictationSettings(theme_, this);
    dictation_->setObjectName(QStringLiteral("dictation_settings"));
    layout->addWidget(dictation_);

    model_section_label_ = _make_label(QStringLiteral("Model speed & accuracy"), QStringLiteral("model_section_label"));
    layout->addWidget(model_section_label_);
    auto* model_row = row_layout(s.sm);
    // One column per model, the chip above its download. Equal stretch gives the columns equal
    // shares of the spare width.
    for (const ModelOption& option : model_options_) {
        auto* column = new QVBoxLayout();
        column->setSpacing(s.xs);
        auto* chip = new ModelChip(option, theme_, this);
        chip->setObjectName(QStringLiteral("model_chip_") + option.key);
        connect(chip, &ModelChip::clicked, this, &SettingsPanel::model_selected);
        column->addWidget(chip);
        model_chips_.append(chip);
        // Under a missing model: its download.
        auto* download = new ModelDownloadControl(option.label, theme_, Qt::Vertical, this);
        download->setObjectName(QStringLiteral("model_download_") + option.key);
        // Hidden until update_state() reports the model as missing.
        download->hide();
        connect(download, &ModelDownloadControl::download_requested, this,
                [this, name = option.name] { emit model_download_requested(name); });
        connect(download, &ModelDownloadControl::cancel_requested, this,
                [this, name = option.name] { emit model_download_cancel_requested(name); });
        column->addWidget(download);
        // Takes up the spare height, so chips stay aligned at the top when a neighbour's visible
        // download makes the row taller.
        column->addStretch(1);
        // The key is the model's name, not the option's key used in the object names.
        // update_state() and set_model_download() look it up by name, and a second option with the
        // same name would replace the first one's entry.
        download_controls_.insert(option.name, download);
        model_row->addLayout(column, 1);
    }
    layout->addLayout(model_row);

    delete_all_button_ =
        make_button(QStringLiteral("DELETE ALL TRANSCRIPTIONS"), QStringLiteral("delete_all_button"),
                    QStringLiteral("danger"), this);
    layout->addWidget(delete_all_button_);
    connect(delete_all_button_, &QPushButton::clicked, this, &SettingsPanel::delete_all_requested);
    empty_trash_button_ = make_button(QStringLiteral("Empty recycle bin"), QStringLiteral("empty_trash_button"),
                                      QStringLiteral("warning"), this);
    layout->addWidget(empty_trash_button_);
    // Matches the initial flags, both false; update_state() or set_bin_holds_entries() shows it.
    empty_trash_button_->hide();
    connect(empty_trash_button_, &QPushButton::clicked, this, &SettingsPanel::empty_trash_requested);

    const int radius_md = theme_.shapes.radius_md;
    // The step buttons in this list were created by _add_after() during the switch loop, so this
    // loop cannot move above it.
    for (QPushButton* button :
         {toggle_button_, decrement_button_, increment_button_, delete_all_button_, empty_trash_button_}) {
        FocusRing::install(button, radius_md);
        // Qt drops a corner radius that does not fit the widget and draws square corners;
        // these buttons are otherwise shorter than two radii.
        button->setMinimumSize(2 * radius_md, 2 * radius_md);
    }

    const Typography& t = theme_.typography;
    _style_label(header_label_, t.subtitle);
    _style_label(model_section_label_, t.subtitle);
    // Switch labels are reached through their controls, which were given them in
    // _add_switch_row(); the panel keeps no list of these labels.
    for (const auto& [member, control] : switch_rows_)
        _style_label(control->row_label(), t.body);
    _style_label(auto_stop_duration_label_, t.caption, QStringLiteral("muted"));
    _style_label(language_label_, t.body);
    _style_label(audio_source_label_, t.body);
    _style_label(audio_source_note_, t.caption, QStringLiteral("muted"));
    _style_label(translate_note_, t.caption, QStringLiteral("muted"));
    _style_label(language_note_, t.caption, QStringLiteral("muted"));
}

// The label starts as a child of the card, so it has an owner even before a layout takes it. The
// two background settings let the card show through behind the text.
QLabel* SettingsPanel::_make_label(const QString& text, const QString& name)
{
    auto* label = new QLabel(text, this);
    label->setObjectName(name);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAutoFillBackground(false);
    return label;
}

ToggleSwitch* SettingsPanel::_add_switch_row(const SettingsSwitch& switch_row)
{
    auto* row = row_layout(theme_.spacing.sm);
    QLabel* label = _make_label(switch_row.label, switch_row.key + QStringLiteral("_label"));
    auto* control = new ToggleSwitch(this);
    control->setObjectName(switch_row.key);
    control->set_row_label(label);
    row->addWidget(label, 1);
    row->addWidget(control, 0);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
    // Pairing the member pointer with its control lets update_state() fill every switch with
    // `state.*member`, without naming each setting.
    switch_rows_.append({switch_row.member, control});
    return control;
}

// Adds widgets below the switch row that was just appended, chosen by comparing member pointers. A
// member without a branch here adds nothing. Appending to the same vertical layout is what puts
// the extras between this switch and the next.
void SettingsPanel::_add_after(SettingsFlag member)
{
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    const Spacing& s = theme_.spacing;
    if (member == &SettingsState::translate_to_english) {
        translate_switch_ = switch_rows_.back().second;
        // Shown while the chosen model cannot translate, with its name.
        translate_note_ = _make_label(QString(), QStringLiteral("translate_note"));
        layout->addWidget(translate_note_);
        translate_note_->hide();
        // Placed inside the translate branch so that the language row and its note come straight
        // after the translate note.
        _add_language_row();
        language_note_ = _make_label(QString(), QStringLiteral("language_note"));
        layout->addWidget(language_note_);
        language_note_->hide();
    } else if (member == &SettingsState::skip_silence) {
        skip_silence_switch_ = switch_rows_.back().second;
        // Beside it while the detector model is missing: its download.
        auto* detector_download = new ModelDownloadControl(QStringLiteral("voice detection"), theme_, Qt::Horizontal, this);
        detector_download->setObjectName(QStringLiteral("model_download_detector"));
        detector_download->hide();
        connect(detector_download, &ModelDownloadControl::download_requested, this,
                [this] { emit model_download_requested(DETECTOR_MODEL_NAME); });
        connect(detector_download, &ModelDownloadControl::cancel_requested, this,
                [this] { emit model_download_cancel_requested(DETECTOR_MODEL_NAME); });
        layout->addWidget(detector_download, 0, Qt::AlignRight);
        // Sharing the table with the speech models lets set_model_download() serve the detector
        // without a special case.
        download_controls_.insert(DETECTOR_MODEL_NAME, detector_download);
    } else if (member == &SettingsState::auto_stop_on_silence) {
        // Makes the seconds row follow a user's flip at once. Silent updates do not reach this
        // connection, so update_state() sets the visibility itself.
        connect(switch_rows_.back().second, &QCheckBox::toggled, this, &SettingsPanel::_show_seconds);
        auto_stop_duration_label_ =
            _make_label(QStringLiteral("Silence before stopping (seconds)"), QStringLiteral("auto_stop_duration_label"));
        layout->addWidget(auto_stop_duration_label_);

        auto_stop_controls_ = new QWidget(this);
        auto_stop_controls_->setObjectName(QStringLiteral("auto_stop_controls"));
        auto* seconds_row = row_layout(s.sm);
        auto_stop_controls_->setLayout(seconds_row);
        decrement_button_ = make_button(QStringLiteral("\u2212"), QStringLiteral("decrement_button"), QStringLiteral("step"),
                                        auto_stop_controls_);
        decrement_button_->setAccessibleName(QStringLiteral("Fewer seconds"));
        auto_stop_seconds_ = new QSpinBox(auto_stop_controls_);
        auto_stop_seconds_->setObjectName(QStringLiteral("auto_stop_seconds"));
        // Setting the range lifts the box's initial 0 to 3. The valueChanged connection is made
        // further down, so this does not go out as a user's change.
        auto_stop_seconds_->setRange(MIN_SECONDS, MAX_SECONDS);
        auto_stop_seconds_->setSuffix(QStringLiteral(" s"));
        // The − and + buttons beside it do the stepping; the box's own arrows would be drawn
        // over its rounded border.
        auto_stop_seconds_->setButtonSymbols(QAbstractSpinBox::NoButtons);
        auto_stop_seconds_->setAccessibleName(auto_stop_duration_label_->text());
        increment_button_ = make_button(QStringLiteral("+"), QStringLiteral("increment_button"), QStringLiteral("step"),
                                        auto_stop_controls_);
        increment_button_->setAccessibleName(QStringLiteral("More seconds"));
        seconds_row->addWidget(decrement_button_);
        seconds_row->addWidget(auto_stop_seconds_, 1);
        seconds_row->addWidget(increment_button_);
        layout->addWidget(auto_stop_controls_);
        // Hidden to match a new switch, which starts unchecked.
        auto_stop_duration_label_->hide();
        auto_stop_controls_->hide();
        // The buttons only change the box's value. The box's valueChanged then reports it, so
        // typing and stepping share one signal.
        connect(decrement_button_, &QPushButton::clicked, this, [this] { _step_seconds(-1); });
        connect(increment_button_, &QPushButton::clicked, this, [this] { _step_seconds(+1); });
        connect(auto_stop_seconds_, &QSpinBox::valueChanged, this, &SettingsPanel::auto_stop_seconds_changed);
    }
}

// Returns the first chip whose model name matches exactly, or null when none does.
ModelChip* SettingsPanel::model_chip(const QString& name) const
{
    for (ModelChip* chip : model_chips_) {
        if (chip->option().name == name)
            return chip;
    }
    return nullptr;
}

// Changes the button's text only; nothing in the card is hidden here.
void SettingsPanel::set_expanded(bool expanded)
{
    toggle_button_->setText(expanded ? QStringLiteral("Hide") : QStringLiteral("Show"));
}

// Every chip is written on each call, so one name at most can be loading: starting B after A stops
// A's spinner. An absent name stops them all even when `loading` is true, and is tested before it
// is dereferenced. A loading chip does not accept clicks.
void SettingsPanel::set_model_loading(const std::optional<QString>& name, bool loading)
{
    for (ModelChip* chip : model_chips_)
        chip->set_loading(loading && name && chip->option().name == *name);
}

// At a limit the value stays put and no signal goes out: from 30, +1 gives 31, which is clamped to
// 30, and setting an unchanged value emits nothing.
void SettingsPanel::_step_seconds(int delta)
{
    auto_stop_seconds_->setValue(std::clamp(auto_stop_seconds_->value() + delta, MIN_SECONDS, MAX_SECONDS));
}

void SettingsPanel::_show_seconds(bool shown)
{
    auto_stop_duration_label_->setVisible(shown);
    auto_stop_controls_->setVisible(shown);
}

void SettingsPanel::_add_language_row()
{
    auto* row = row_layout(theme_.spacing.sm);
    language_label_ = _make_label(QStringLiteral("Spoken language"), QStringLiteral("language_label"));
    language_combo_ = new ChoiceBox(this);
    language_combo_->setObjectName(QStringLiteral("language_combo"));
    language_combo_->setAccessibleName(language_label_->text());
    language_label_->setBuddy(language_combo_);
    // Detection first, then the languages by their English names, so that typing a
    // name's first letters finds it.
    language_combo_->addItem(QStringLiteral("Detect automatically"), QString());
    // Sorts a copy, which leaves the catalogue's own order alone.
    QList<WhisperLanguage> languages(whisper_languages().begin(), whisper_languages().end());
    std::sort(languages.begin(), languages.end(), [](const WhisperLanguage& a, const WhisperLanguage& b) {
        return QString::localeAwareCompare(QLatin1String(a.name), QLatin1String(b.name)) < 0;
    });
    for (const WhisperLanguage& language : languages)
        language_combo_->addItem(QLatin1String(language.name), QLatin1String(language.code));
    row->addWidget(language_label_, 1);
    row->addWidget(language_combo_);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
    // Connected after the items are in: adding the first item moves the index from -1 to 0, which
    // would otherwise be reported as a choice.
    connect(language_combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QString code = language_combo_->itemData(index).toString();
        // The detection entry carries no code, so it goes out as an absent value; other entries
        // send theirs.
        emit language_changed(code.isEmpty() ? std::nullopt : std::optional<QString>(code));
    });
}

void SettingsPanel::_add_audio_source_row()
{
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    auto* row = row_layout(theme_.spacing.sm);
    audio_source_label_ = _make_label(QStringLiteral("Record"), QStringLiteral("audio_source_label"));
    audio_source_combo_ = new ChoiceBox(this);
    audio_source_combo_->setObjectName(QStringLiteral("audio_source_combo"));
    // The source is stored as an int, and each findData() call must search with an int as well.
    // The handler below converts it back to the enum.
    audio_source_combo_->addItem(QStringLiteral("Microphone"), int(AudioSource::Microphone));
    audio_source_combo_->addItem(QStringLiteral("Computer's sound"), int(AudioSource::System));
    audio_source_combo_->addItem(QStringLiteral("Microphone and computer's sound"), int(AudioSource::Both));
    audio_source_combo_->setAccessibleName(audio_source_label_->text());
    audio_source_label_->setBuddy(audio_source_combo_);
    row->addWidget(audio_source_label_, 1);
    row->addWidget(audio_source_combo_);
    layout->addLayout(row);
    // Shown while the computer's sound cannot be recorded, with the reason.
    audio_source_note_ = _make_label(QString(), QStringLiteral("audio_source_note"));
    audio_source_note_->setWordWrap(true);
    layout->addWidget(audio_source_note_);
    audio_source_note_->hide();
    // Connected last for the same reason as the language box: filling it must not announce a
    // source.
    connect(audio_source_combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        emit audio_source_changed(AudioSource(audio_source_combo_->itemData(index).toInt()));
    });
}

// Disables the whole box, independently of the single entries that
// set_computer_sound_unavailable() greys. update_state() can still change the entry shown
// meanwhile.
void SettingsPanel::set_recording(bool recording)
{
    audio_source_combo_->setEnabled(!recording);
    audio_source_combo_->setToolTip(recording ? QStringLiteral("What a recording hears is chosen before it starts.")
                                              : QString());
}

void SettingsPanel::set_computer_sound_unavailable(const QString& reason)
{
    // The cast holds while the box uses QComboBox's default model, a QStandardItemModel. Working
    // on its items is what allows single entries to be disabled.
    auto* model = static_cast<QStandardItemModel*>(audio_source_combo_->model());
    for (AudioSource source : {AudioSource::System, AudioSource::Both}) {
        QStandardItem* item = model->item(audio_source_combo_->findData(int(source)));
        // A disabled item cannot be picked by the user, but setCurrentIndex() still accepts it, so
        // a setting that names this source remains visible. The microphone entry is not touched.
        item->setEnabled(reason.isEmpty());
        item->setToolTip(reason);
    }
    audio_source_note_->setText(reason);
    audio_source_note_->setVisible(!reason.isEmpty());
}

// Puts back the earlier blocking state instead of plain false, so a caller that had already
// blocked the control keeps it blocked.
void SettingsPanel::_set_checked_silently(ToggleSwitch* control, bool checked)
{
    const bool blocked = control->blockSignals(true);
    control->setChecked(checked);
    control->blockSignals(blocked);
}

// Runs from general to specific: all switches first take their stored values, then the detector
// and the model's limits override two of them. Moving the overrides above the loop would let it
// check a switch that must be shown off.
void SettingsPanel::update_state(const SettingsState& state, const QHash<QString, bool>& availability)
{
    for (const auto& [member, control] : switch_rows_)
        _set_checked_silently(control, state.*member);
    // Without its model the detector cannot run: shown off and greyed, whatever the setting.
    const bool detector_here = availability.value(DETECTOR_MODEL_NAME, true);
    // A stored true with a missing detector shows as off. Since nothing is emitted, the setting
    // itself is not changed and shows again once the model is there.
    _set_checked_silently(skip_silence_switch_, state.skip_silence && detector_here);
    skip_silence_switch_->setEnabled(detector_here);
    download_controls_.value(DETECTOR_MODEL_NAME)->setVisible(!detector_here);
    _show_model_limits(preferred_model_name(state));
    {
        const bool blocked = language_combo_->blockSignals(true);
        // findData() gives -1 for a code the list lacks; max() turns that into 0, the detection
        // entry, instead of an empty box.
        language_combo_->setCurrentIndex(std::max(0, language_combo_->findData(state.language.value_or(QString()))));
        language_combo_->blockSignals(blocked);
    }
    {
        const bool blocked = audio_source_combo_->blockSignals(true);
        // A source that is not found falls back to entry 0, the microphone.
        audio_source_combo_->setCurrentIndex(std::max(0, audio_source_combo_->findData(int(state.audio_source))));
        audio_source_combo_->blockSignals(blocked);
    }
    {
        // Blocked because clamping can alter the value: a stored 45 is displayed as 30, and that
        // must not come back as the user's choice.
        const bool blocked = auto_stop_seconds_->blockSignals(true);
        auto_stop_seconds_->setValue(state.auto_stop_silence_seconds);  // the range clamps it
        auto_stop_seconds_->blockSignals(blocked);
    }

    const bool enabled = state.auto_stop_on_silence;
    // Done here because the switch was set silently, so _show_seconds() did not run.
    auto_stop_duration_label_->setVisible(enabled);
    auto_stop_seconds_->setEnabled(enabled);
    decrement_button_->setEnabled(enabled);
    increment_button_->setEnabled(enabled);
    auto_stop_controls_->setVisible(enabled);

    // Remembered because set_bin_holds_entries() may be called on its own later and needs both
    // halves of the condition.
    bin_on_ = state.use_recycle_bin;
    empty_trash_button_->setVisible(bin_on_ || bin_holds_entries_);
    delete_all_button_->show();

    const QString preferred = preferred_model_name(state);
    for (ModelChip* chip : model_chips_) {
        const QString& name = chip->option().name;
        // When the preferred model is not among the options, no chip is active.
        chip->set_active(name == preferred);
        chip->set_available(availability.value(name, true));
        // The chip's availability and its download are opposites of the same lookup, so a missing
        // model shows an unavailable chip with its download below.
        download_controls_.value(name)->setVisible(!availability.value(name, true));
    }
}

// update_state() must call this after filling the switches: only the off case is forced here,
// while for a model that translates the value already set stands.
void SettingsPanel::_show_model_limits(const QString& model_name)
{
    const std::optional<SpeechModel> model = find_speech_model(model_name);
    // A name the catalogue does not know appears in the notes as it is.
    const QString label = model ? model->label : model_name;
    // Shown off and greyed, whatever the setting, which waits for a model that translates.
    const bool translates = model_translates(model_name);
    if (!translates)
        _set_checked_silently(translate_switch_, false);
    translate_switch_->setEnabled(translates);
    translate_note_->setText(QStringLiteral("The %1 model does not translate.").arg(label));
    translate_note_->setVisible(!translates);
    // Parakeet takes no language: the choice stays for the Whisper models.
    const bool detects = model && model->family == ModelFamily::Parakeet;
    language_note_->setText(QStringLiteral("The %1 model detects the spoken language itself.").arg(label));
    language_note_->setVisible(detects);
}

void SettingsPanel::set_bin_holds_entries(bool holds)
{
    bin_holds_entries_ = holds;
    // Same condition as in update_state(). With the bin switched off but still holding entries,
    // the button stays until this is called with false.
    empty_trash_button_->setVisible(bin_on_ || bin_holds_entries_);
}

// A name without a control is ignored, since value() gives null for a missing key. Showing or
// hiding the control is left to update_state(), which goes by availability.
void SettingsPanel::set_model_download(const QString& name, const ModelDownloadView& view)
{
    if (ModelDownloadControl* control = download_controls_.value(name))
        control->set_view(view);
}

// Null for an unknown name; also answers to the detector's name.
ModelDownloadControl* SettingsPanel::download_control(const QString& name) const
{
    return download_controls_.value(name);
}

// Starts from the label's current font and applies the text style to it. Without a role the
// property is not set at all.
void SettingsPanel::_style_label(QLabel* label, const TextStyle& style, const QString& role)
{
    label->setFont(styled_font(label->font(), style));
    if (!role.isEmpty())
        label->setProperty("textRole", role);
}

}  // namespace ambrel
