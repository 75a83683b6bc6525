#pragma once

#include "records/settings_state.h"
#include "theme/theme.h"
#include "view/model_option.h"
#include "view/settings_switches.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QPair>
#include <optional>

class QLabel;
class QPushButton;
class QSpinBox;
class QWidget;

namespace ambrel {

class ChoiceBox;
class DictationSettings;
class ModelChip;
class ModelDownloadControl;
struct ModelDownloadView;
class ToggleSwitch;

// The "Recording settings" card. It owns no settings: every control emits a
// request, and the window pushes the whole state back with update_state(), which
// emits nothing.
class SettingsPanel : public QFrame {
    Q_OBJECT
public:
    SettingsPanel(const Theme& theme, const QList<ModelOption>& model_options, QWidget* parent = nullptr);

    // "Hide" when expanded, "Show" when not.
    void set_expanded(bool expanded);
    // Loading on the chip named `name` only; false stops every chip.
    void set_model_loading(const std::optional<QString>& name, bool loading);
    // An empty availability map makes every model available; names it lacks are available.
    void update_state(const SettingsState& state, const QHash<QString, bool>& availability = {});

    // Chips in option order.
    const QList<ModelChip*>& model_chips() const { return model_chips_; }
    ModelChip* model_chip(const QString& name) const;
    // The download under a missing model's chip (shown while the model is missing).
    void set_model_download(const QString& name, const ModelDownloadView& view);
    // "Empty recycle bin" shows while the bin is on, and while it holds entries.
    void set_bin_holds_entries(bool holds);
    ModelDownloadControl* download_control(const QString& name) const;
    // The dictation rows; their requests come from it.
    DictationSettings* dictation() const { return dictation_; }
    // Greys the sources that need the computer's sound and says why under them; an
    // empty reason offers them again. A greyed source that is the setting stays shown.
    void set_computer_sound_unavailable(const QString& reason);
    // A running recording keeps the source it started with: the choice waits for its end.
    void set_recording(bool recording);

signals:
    void toggle_requested();
    // A switch of settings_switches() was flipped.
    void switch_toggled(ambrel::SettingsFlag member, bool checked);
    void auto_stop_seconds_changed(int seconds);
    void audio_source_changed(ambrel::AudioSource source);
    void model_selected(const QString& name);
    // A whisper language code, or absent for detection.
    void language_changed(const std::optional<QString>& code);
    void model_download_requested(const QString& name);
    void model_download_cancel_requested(const QString& name);
    void delete_all_requested();
    void empty_trash_requested();

private:
    ToggleSwitch* _add_switch_row(const SettingsSwitch& row);
    // What follows a switch's row, when anything does.
    void _add_after(SettingsFlag member);
    QLabel* _make_label(const QString& text, const QString& name);
    void _step_seconds(int delta);
    void _add_language_row();
    void _add_audio_source_row();
    // The translate switch and the notes under it and the language: what the chosen
    // model cannot do.
    void _show_model_limits(const QString& model_name);
    void _show_seconds(bool shown);
    static void _set_checked_silently(ToggleSwitch* control, bool checked);
    static void _style_label(QLabel* label, const TextStyle& style, const QString& role = {});

    Theme theme_;
    QList<ModelOption> model_options_;
    QList<ModelChip*> model_chips_;
    QLabel* language_label_ = nullptr;
    ChoiceBox* language_combo_ = nullptr;
    ToggleSwitch* translate_switch_ = nullptr;
    QLabel* translate_note_ = nullptr;
    QLabel* language_note_ = nullptr;
    QLabel* audio_source_label_ = nullptr;
    ChoiceBox* audio_source_combo_ = nullptr;
    QLabel* audio_source_note_ = nullptr;
    QHash<QString, ModelDownloadControl*> download_controls_;

    QLabel* header_label_;
    QPushButton* toggle_button_;
    // The switches' rows, in settings_switches()'s order.
    QList<QPair<SettingsFlag, ToggleSwitch*>> switch_rows_;
    ToggleSwitch* skip_silence_switch_ = nullptr;
    QLabel* auto_stop_duration_label_ = nullptr;
    QWidget* auto_stop_controls_ = nullptr;
    QPushButton* decrement_button_ = nullptr;
    QSpinBox* auto_stop_seconds_ = nullptr;
    QPushButton* increment_button_ = nullptr;
    DictationSettings* dictation_;
    QLabel* model_section_label_;
    QPushButton* delete_all_button_;
    QPushButton* empty_trash_button_;
    bool bin_on_ = false;
    bool bin_holds_entries_ = false;
};

}  // namespace ambrel
