#pragma once

#include "controllers/recording_controller.h"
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
class QStackedWidget;

namespace ambrel {

class AnimatedSection;
class ApplicationContext;
class ApplicationCore;
class DictationController;
class HistoryController;
class HeroHeader;
class HistoryPanel;
class LiveCard;
class ModelMissingBar;
class ModelSwitcher;
class RecordButton;
class ResponsiveColumn;
class SettingsPanel;
class StatusArea;
class StatusMessages;
class TopBar;
class TranscriptController;
class TranscriptPage;
class TranscriptionJobs;
class TrayIcon;
class WindowActions;

// The application's only window: the record button, the live preview, progress and
// messages, the settings card and the history. It lays out its widgets and wires
// them to the application core's controllers, which hold the behaviour; stores and
// services are the context's, and the components only ever hear from the window.
class RecorderWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int RECORDING_HOLD_MS = RecordingController::RECORDING_HOLD_MS;
    static constexpr int TRANSCRIPTION_HOLD_MS = RecordingController::TRANSCRIPTION_HOLD_MS;

    // A view of `core`, which outlives it.
    explicit RecorderWindow(ApplicationCore* core, QWidget* parent = nullptr);
    ~RecorderWindow() override;

    // Shown, unminimised and raised: the tray's "Show", a later start's files.
    void bring_to_front();

    const Theme& theme() const { return theme_; }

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
    void _connect_transcript();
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

    ApplicationCore* core_;
    ApplicationContext* ctx_;
    bool is_dark_mode_;
    Theme theme_;
    WhisperRuntimeStatus runtime_status_;
    // The core's, named here for the wiring.
    StatusMessages* messages_;
    TranscriptionJobs* jobs_;
    RecordingController* recording_;
    ModelSwitcher* models_;
    HistoryController* history_;
    DictationController* dictation_;
    TranscriptController* transcript_;
    WindowActions* actions_;
    TrayIcon* tray_;
    std::optional<QString> dictation_problem_;
    bool quitting_ = false;

    bool settings_expanded_ = false;
    bool history_expanded_ = false;

    // The main page, or one transcript's.
    QStackedWidget* pages_;
    QScrollArea* scroll_area_;
    TranscriptPage* transcript_page_;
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
