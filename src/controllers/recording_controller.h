#pragma once

#include "records/settings_state.h"
#include "utils/outcome.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QTimer;

namespace ambrel {

class ApplicationContext;
class RecordingSession;
class StatusMessages;
class TranscriptionJobs;
struct RecordingState;
struct StoppedRecording;

// The record button's behaviour: a tap starts or stops a recording, a long press
// arms a hold that cancels the recording or the running transcription when it
// completes, silence may stop a recording, and the button shows the time recorded.
class RecordingController : public QObject {
    Q_OBJECT
public:
    static constexpr int RECORD_TICK_MS = 200;
    static constexpr int RECORDING_HOLD_MS = 1200;
    static constexpr int TRANSCRIPTION_HOLD_MS = 2000;
    static const QString TAP_TEXT;

    RecordingController(ApplicationContext* ctx, TranscriptionJobs* jobs, StatusMessages* messages,
                        QObject* parent = nullptr);
    ~RecordingController() override;

    bool recording() const;

    // The button's click; the one that ends a press which armed a hold does nothing.
    void click();
    // Starts or stops a recording; while a job runs, only hints at the hold.
    void toggle();
    // Starts a recording as a tap does, from `source` or else the settings' source;
    // its file, or why not (already recording, a job runs, no device).
    Outcome<QString> start(std::optional<AudioSource> source = std::nullopt);
    // Stops the running recording and transcribes it, as a tap does; false when idle.
    bool stop();
    void press_started();
    void long_press();
    void press_released();
    // The button's hold filled up: cancel what it was armed for.
    void hold_completed();
    // At launch, when the settings ask for it.
    void auto_start_if_idle();

signals:
    void button_text_changed(const QString& text);
    void recording_changed(bool recording);
    // The button fills over `duration_ms`, or stops filling.
    void hold_started(int duration_ms);
    void hold_stopped();

private:
    enum class HoldTarget { Recording, Transcription };

    void _on_recorder_state(const RecordingState& state);
    void _on_interrupted(const StoppedRecording& recording, const QString& reason);
    void _on_settings_changed(const SettingsState& settings);
    void _on_silence();
    void _on_job_ended();
    void _show_elapsed();
    void _stop();
    void _arm_hold(HoldTarget target);
    void _disarm_hold();
    void _discard_recording();

    ApplicationContext* ctx_;
    TranscriptionJobs* jobs_;
    StatusMessages* messages_;
    QTimer* tick_;
    std::optional<HoldTarget> hold_;
    bool swallow_next_click_ = false;  // the click that ends a press which armed a hold
    std::unique_ptr<RecordingSession> session_;  // the running recording's
};

}  // namespace ambrel
