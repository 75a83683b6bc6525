#pragma once

#include "records/settings_state.h"
#include "theme/theme.h"

#include <QWidget>
#include <optional>

class QKeySequenceEdit;
class QLabel;

namespace ambrel {

class ChoiceBox;
class ToggleSwitch;

// The settings card's dictation rows: the key (a key-sequence editor with a clear
// button; cleared, dictation has no key), press-or-hold, why the key is not bound
// when it is not, and whether closing the window keeps Ambrel in the tray. Emits
// requests; update_state() pushes the state back and emits nothing.
class DictationSettings : public QWidget {
    Q_OBJECT
public:
    explicit DictationSettings(const Theme& theme, QWidget* parent = nullptr);

    // `problem`: why the key is not ours (taken, no way to bind it); absent when it is.
    void update_state(const SettingsState& state, const std::optional<QString>& problem);

signals:
    // One key combination in Qt's portable form; empty: none.
    void shortcut_changed(const QString& shortcut);
    void mode_changed(ambrel::DictationMode mode);
    void keep_in_tray_toggled(bool checked);

private:
    void _on_edited();

    QLabel* shortcut_label_;
    QKeySequenceEdit* shortcut_edit_;
    QLabel* mode_label_;
    ChoiceBox* mode_combo_;
    QLabel* note_label_;
    QLabel* tray_label_;
    ToggleSwitch* tray_switch_;
};

}  // namespace ambrel
