#pragma once

#include "records/live_transcription_state.h"
#include "records/recording_state.h"
#include "records/settings_state.h"
#include "records/transcription_entry.h"
#include "records/whisper_runtime_status.h"
#include "theme/theme.h"
#include "ui/components/model_download_control.h"
#include "audio/silence_detector.h"
#include "controllers/window_dialogs.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTimer;

namespace ambrel {

class AnimatedSection;
class ApplicationContext;
class HelperLine;
class HistoryPanel;
class ModelMissingBar;
class RecordButton;
class SettingsPanel;
class StatusBadge;
class TaskRunner;
class TranscriptionQueue;
struct StoppedRecording;
struct TranscriptionReport;
struct TranscriptionRequest;

// The application's only window: the record button with its hold-to-cancel, the
// live preview, progress and messages, the settings card and the history. It owns
// its widgets, timers and task runner; stores and services are the context's, and
// the components only ever hear from the window.
class RecorderWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int RECORD_TICK_MS = 200;
    static constexpr int RECORDING_HOLD_MS = 1200;
    static constexpr int TRANSCRIPTION_HOLD_MS = 2000;
    static constexpr int AUTO_START_DELAY_MS = 800;

    // `dialogs` answers the modal dialogs; the platform's own when absent.
    explicit RecorderWindow(ApplicationContext* ctx, QWidget* parent = nullptr,
                            std::unique_ptr<WindowDialogs> dialogs = nullptr);
    ~RecorderWindow() override;

    // Imports the files one after another, as if chosen in the import dialog.
    void import_files(const QStringList& paths);

    const Theme& theme() const { return theme_; }
    bool is_transcribing() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Layout and theming.
    void _build_ui();
    QWidget* _build_top_bar();
    QWidget* _build_hero();
    QWidget* _build_record_section();
    void _build_live_section();
    void _build_status_area();
    void _connect_signals();
    void _install_shortcuts();
    void _apply_theme();
    void _update_record_button_style(bool recording);
    void _style_card(QWidget* widget, const QString& background);
    void _apply_text_style(QLabel* label, const TextStyle& style, const QString& color);
    void _apply_shadow(QWidget* widget, int blur, int y_offset, int alpha);
    void _update_settings_icon(const QString& color);
    void _update_import_icon(const QString& color);
    void _register_responsive_section(QWidget* widget, std::optional<int> max_width, std::optional<int> min_width);
    void _update_responsive_widths();
    void _adjust_dynamic_widths(int available);
    QString _current_model_label() const;
    void _toggle_settings_panel();
    void _focus_history_search();
    void _toggle_history_section();

    // Recording and transcription.
    void _show_helper_message(const QString& text, int duration_ms = 6000);
    void _on_record_clicked();
    void _handle_record();
    void _handle_recording_state(const RecordingState& state);
    void _update_record_duration();
    void _stop_recording();
    void _handle_recording_interrupted(const StoppedRecording& recording, const QString& reason);
    void _handle_chunk_for_auto_stop(const QByteArray& chunk);
    void _handle_record_press_start();
    void _handle_record_long_press();
    void _begin_cancel_hold(const QString& target);
    void _handle_record_press_end();
    void _abort_cancel_hold();
    void _perform_cancel_action();
    void _cancel_recording_session();
    void _cancel_transcription();
    void _start_transcription_task(const TranscriptionRequest& request);
    void _handle_job_started(const TranscriptionRequest& request);
    void _handle_job_ended(const TranscriptionReport& report);
    void _show_progress_ui(std::optional<qint64> duration_hint_ms);
    void _hide_progress_ui();
    void _set_progress_value(double value);
    void _render_status_badge();
    void _update_live_state(const LiveTranscriptionState& state);
    void _update_runtime_status(const WhisperRuntimeStatus& status);
    void _set_error(const QString& text);
    bool _is_recording() const;

    // Import, settings, models and history.
    void _handle_import();
    void _update_settings_ui(const SettingsState& state);
    void _fetch_models();
    void _refresh_model_availability();
    void _export_entries(const QStringList& ids);
    void _connect_model_downloads();
    void _start_model_download(const QString& name);
    void _update_model_download(const QString& name, const std::function<void(ModelDownloadView&)>& change);
    void _update_model_missing_bar();
    void _probe_missing_models();
    void _handle_model_selected(const QString& model_name);
    void _handle_model_load_finished(const QString& model_name, bool success, const QString& previous);
    void _handle_model_load_error(const QString& model_name, const QString& previous, const QString& error);
    void _revert_model_selection(const QString& previous, const QString& helper_text,
                                 const std::optional<QString>& error_text);
    void _handle_history_changed(const QList<TranscriptionEntry>& entries, quint64 revision);
    void _refresh_from_store();
    void _refresh_history(const QList<TranscriptionEntry>& entries);
    void _switch_history_tab(const QString& tab);
    void _delete_entries(const QStringList& ids);
    void _restore_entries(const QStringList& ids);
    void _copy_text(const QStringList& ids);
    void _share_text(const QStringList& ids);
    void _delete_all_entries();
    void _empty_trash();
    void _auto_start_if_idle();
    const QList<TranscriptionEntry>& _entries_of_tab() const;

    ApplicationContext* ctx_;
    std::unique_ptr<WindowDialogs> dialogs_;
    bool is_dark_mode_;
    Theme theme_;
    TaskRunner* runner_;
    TranscriptionQueue* jobs_;

    struct ResponsiveSection {
        QWidget* widget;
        std::optional<int> max_width;
        std::optional<int> min_width;
    };
    std::vector<ResponsiveSection> responsive_sections_;
    double hero_copy_ratio_ = 0.65;
    bool settings_expanded_ = false;
    bool history_expanded_ = false;

    // Recording and transcription state.
    std::optional<QString> cancel_hold_target_;
    bool swallow_next_click_ = false;  // the click that ends a press which armed a hold
    SilenceDetector silence_;
    QTimer* record_timer_;
    WhisperRuntimeStatus runtime_status_;
    QString live_text_style_;
    QString live_placeholder_style_;
    QString live_error_style_;

    // History, settings and models state.
    QString history_tab_;
    QList<TranscriptionEntry> active_entries_;
    QList<TranscriptionEntry> trash_entries_;
    QSet<QString> known_history_ids_;
    quint64 history_revision_ = 0;
    bool recycle_bin_enabled_;
    QHash<QString, bool> model_availability_;
    bool has_any_model_ = false;
    QHash<QString, ModelDownloadView> model_downloads_;
    QSet<QString> probed_models_;
    std::optional<QString> model_loading_name_;

    // Widgets.
    QScrollArea* scroll_area_;
    QPushButton* settings_button_;
    StatusBadge* status_badge_;
    QPushButton* import_button_;
    QLabel* title_label_;
    QLabel* subtitle_label_;
    RecordButton* record_button_;
    ModelMissingBar* model_missing_bar_;
    QFrame* live_card_;
    QLabel* live_title_;
    QLabel* live_text_;
    AnimatedSection* live_section_;
    QWidget* status_container_;
    QWidget* progress_container_;
    QLabel* progress_caption_;
    QLabel* progress_percent_;
    QProgressBar* progress_bar_;
    QLabel* helper_label_;
    QLabel* error_label_;
    HelperLine* helper_;
    SettingsPanel* settings_panel_;
    AnimatedSection* settings_section_;
    QPushButton* history_toggle_;
    HistoryPanel* history_panel_;
    AnimatedSection* history_section_;
};

}  // namespace ambrel
