#pragma once

#include "controllers/dictation_desktop.h"
#include "controllers/recording_controller.h"
#include "controllers/window_dialogs.h"
#include "records/live_transcription_state.h"
#include "records/settings_state.h"
#include "records/whisper_runtime_status.h"
#include "theme/theme.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QPushButton;
class QScrollArea;

namespace ambrel {

class AnimatedSection;
class ApplicationContext;
class DictationController;
class HistoryController;
class HeroHeader;
class HistoryPanel;
class LiveCard;
class ModelMissingBar;
class ModelSwitcher;
class RecordButton;
class RecordingRecovery;
class ResponsiveColumn;
class SettingsPanel;
class StatusArea;
class StatusMessages;
class TaskRunner;
class TopBar;
class TranscriptionJobs;
class TrayIcon;
class WindowActions;

// The application's only window: the record button, the live preview, progress and
// messages, the settings card and the history. It lays out its widgets and wires
// them to the controllers that hold the behaviour; stores and services are the
// context's, and the components only ever hear from the window.
class RecorderWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int RECORDING_HOLD_MS = RecordingController::RECORDING_HOLD_MS;
    static constexpr int TRANSCRIPTION_HOLD_MS = RecordingController::TRANSCRIPTION_HOLD_MS;
    static constexpr int AUTO_START_DELAY_MS = 800;

    // `dialogs` answers the modal dialogs; the platform's own when absent. `desktop`
    // gives dictation its key and its typing; without them, no key and the clipboard.
    explicit RecorderWindow(ApplicationContext* ctx, QWidget* parent = nullptr,
                            std::unique_ptr<WindowDialogs> dialogs = nullptr, DictationDesktop desktop = {});
    ~RecorderWindow() override;

    // Imports the files one after another, as if chosen in the import dialog.
    void import_files(const QStringList& paths);
    // Transcribes the recordings earlier runs left unfinished, now or once a model
    // is there. For the one window that owns the cache folder's recordings.
    void recover_unfinished_recordings();
    // Loads the chosen model in the background, so that the first recording does not
    // wait for it; for after the first paint.
    void preload_model();
    // Shown, unminimised and raised: the tray's "Show", a later start's files.
    void bring_to_front();
    // Starts dictation, or stops the running one (the tray, `ambrel --toggle-dictation`).
    void toggle_dictation();

    const Theme& theme() const { return theme_; }
    bool is_transcribing() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // With "Keep running in the tray" and a tray to keep it in, closing only hides.
    void closeEvent(QCloseEvent* event) override;

private:
    void _build_ui();
    QWidget* _build_record_section();
    void _connect_controllers();
    void _connect_panels();
    void _connect_actions();
    void _apply_theme();
    void _update_responsive_widths();
    void _toggle_settings_panel();
    void _toggle_history_section();
    void _focus_history_search();
    void _show_settings(const SettingsState& state);
    void _show_model_availability();
    void _show_live_state(const LiveTranscriptionState& state);
    void _show_runtime_status(const WhisperRuntimeStatus& status);
    void _render_status_badge();
    void _connect_dictation();
    void _show_tray_activity();
    // Closes the window even when the tray would keep it.
    void _quit();

    ApplicationContext* ctx_;
    std::unique_ptr<WindowDialogs> dialogs_;
    bool is_dark_mode_;
    Theme theme_;
    WhisperRuntimeStatus runtime_status_;
    TaskRunner* runner_;
    StatusMessages* messages_;
    TranscriptionJobs* jobs_;
    RecordingController* recording_;
    ModelSwitcher* models_;
    HistoryController* history_;
    RecordingRecovery* recovery_;
    DictationDesktop desktop_;
    DictationController* dictation_;
    WindowActions* actions_;
    TrayIcon* tray_;
    std::optional<QString> dictation_problem_;
    bool quitting_ = false;

    bool settings_expanded_ = false;
    bool history_expanded_ = false;

    QScrollArea* scroll_area_;
    ResponsiveColumn* column_;
    TopBar* top_bar_;
    HeroHeader* hero_;
    RecordButton* record_button_;
    ModelMissingBar* model_missing_bar_;
    LiveCard* live_card_;
    AnimatedSection* live_section_;
    StatusArea* status_area_;
    SettingsPanel* settings_panel_;
    AnimatedSection* settings_section_;
    QPushButton* history_toggle_;
    HistoryPanel* history_panel_;
    AnimatedSection* history_section_;
};

}  // namespace ambrel
