#include "controllers/recording_controller.h"

#include "context/application_context.h"
#include "controllers/status_messages.h"
#include "controllers/transcription_jobs.h"
#include "services/audio_recorder.h"
#include "services/live_transcription_service.h"
#include "services/recording_pieces.h"
#include "stores/settings_store.h"
#include "utils/clock.h"
#include "utils/formatting.h"

#include <QTimer>
#include <cmath>

namespace ambrel {

const QString RecordingController::TAP_TEXT = QStringLiteral("Tap to transcribe");

RecordingController::RecordingController(ApplicationContext* ctx, TranscriptionJobs* jobs, StatusMessages* messages,
                                         QObject* parent)
    : QObject(parent), ctx_(ctx), jobs_(jobs), messages_(messages), tick_(new QTimer(this))
{
    tick_->setObjectName(QStringLiteral("record_timer"));
    tick_->setInterval(RECORD_TICK_MS);
    connect(tick_, &QTimer::timeout, this, &RecordingController::_show_elapsed);
    AudioRecorder* recorder = ctx_->recorder;
    connect(recorder, &AudioRecorder::state_changed, this, &RecordingController::_on_recorder_state);
    connect(recorder, &AudioRecorder::chunk_ready, this, &RecordingController::_on_chunk);
    connect(recorder, &AudioRecorder::recording_interrupted, this, &RecordingController::_on_interrupted);
    connect(jobs_, &TranscriptionJobs::job_ended, this, &RecordingController::_on_job_ended);
}

RecordingController::~RecordingController()
{
    _drop_pieces();
}

bool RecordingController::recording() const
{
    return ctx_->recorder->state().kind == RecordingKind::Recording;
}

void RecordingController::click()
{
    if (swallow_next_click_) {
        swallow_next_click_ = false;
        return;
    }
    toggle();
}

void RecordingController::toggle()
{
    // A recording runs beside a job only when leftovers are recovered; it stops as always.
    if (recording()) {
        _stop();
        return;
    }
    if (jobs_->running()) {
        messages_->show(QStringLiteral("Hold to cancel transcription."));
        return;
    }
    if (const Outcome<QString> started = start(); !started)
        messages_->set_error(started.error());
}

Outcome<QString> RecordingController::start()
{
    if (recording())
        return Failure::error(QStringLiteral("Ambrel is already recording."));
    if (jobs_->running())
        return Failure::error(QStringLiteral("A transcription is still running."));
    Outcome<QString> started = ctx_->recorder->start_recording();
    if (!started)
        return started;
    _start_pieces();
    tick_->start();
    messages_->show(QStringLiteral("Recording\u2026 tap again to stop."));
    messages_->set_error(QString());
    return started;
}

bool RecordingController::stop()
{
    if (!recording())
        return false;
    _stop();
    return true;
}

void RecordingController::auto_start_if_idle()
{
    if (ctx_->settings_store->state().auto_start_on_launch && !recording())
        toggle();
}

void RecordingController::_on_recorder_state(const RecordingState& state)
{
    const bool now_recording = state.kind == RecordingKind::Recording;
    if (now_recording)
        silence_.reset();
    emit button_text_changed(now_recording ? QStringLiteral("Recording\u2026 tap to stop") : TAP_TEXT);
    emit recording_changed(now_recording);
}

void RecordingController::_show_elapsed()
{
    const RecordingState state = ctx_->recorder->state();
    if (state.kind != RecordingKind::Recording || !state.started_at) {
        tick_->stop();
        return;
    }
    const double elapsed_ms = std::trunc((now_seconds() - *state.started_at) * 1000.0);
    emit button_text_changed(QStringLiteral("Recording \u00B7 %1").arg(format_duration(elapsed_ms)));
}

void RecordingController::_stop()
{
    Outcome<StoppedRecording> stopped = ctx_->recorder->stop_recording();
    if (!stopped) {
        messages_->set_error(stopped.error());
        return;
    }
    tick_->stop();
    _transcribe(*stopped);
}

void RecordingController::_transcribe(const StoppedRecording& recording)
{
    TranscriptionRequest request;
    request.source = EntrySource::Microphone;
    request.file_path = recording.file_path;
    request.duration_ms = recording.duration_ms;
    request.written = recording.written;
    if (pieces_) {
        pieces_->stop_telling();
        // However the job ends (finished, aborted before its run, dropped from the
        // queue, its audio unreadable), its pieces stop once it lets go of them: after
        // finish() nothing is left to stop, before it the backlog would hold the engine.
        RecordingPieces* const pieces = pieces_.get();
        request.pieces = std::shared_ptr<RecordingPieces>(
            pieces, [owner = std::move(pieces_)](RecordingPieces* held) noexcept { held->cancel(); });
    }
    jobs_->submit(request);
}

void RecordingController::_start_pieces()
{
    _drop_pieces();
    const WhisperLoadOptions options = load_options_for(ctx_->settings_store->state());
    if (!options.skip_silence)
        return;
    const quint64 id = ++recording_count_;
    // Told on a pool thread; the preview is the window's, so the news goes there.
    pieces_ = std::make_shared<RecordingPieces>(
        ctx_->engine, options, ctx_->shutdown_check(), [this, id](const QString& text, qint64 begin) {
            QMetaObject::invokeMethod(
                this,
                [this, id, text, begin] {
                    if (id == recording_count_ && recording())
                        ctx_->live_transcriber->show_finished(text, begin);
                },
                Qt::QueuedConnection);
        });
}

void RecordingController::_drop_pieces()
{
    if (pieces_)
        pieces_->cancel();
    pieces_.reset();
}

void RecordingController::_on_interrupted(const StoppedRecording& recording, const QString& reason)
{
    // What was captured before the device or the disk gave up is transcribed as usual.
    tick_->stop();
    _disarm_hold();
    _transcribe(recording);
    // Kept with the job's outcome, so that the entry is known to be cut short.
    jobs_->add_warning(reason);
    messages_->show(reason, 0);
}

void RecordingController::_on_job_ended()
{
    // A hold aimed at the job that ended must not cancel the next one.
    if (hold_ == HoldTarget::Transcription)
        _disarm_hold();
}

void RecordingController::_on_chunk(const QByteArray& chunk)
{
    if (pieces_)
        pieces_->add(chunk);
    const SettingsState& settings = ctx_->settings_store->state();
    if (!recording() || !settings.auto_stop_on_silence)
        return;
    // An armed hold wins: the user is about to cancel what silence would save.
    if (silence_.feed(chunk, settings.auto_stop_silence_seconds) && !hold_)
        _stop();
}

void RecordingController::press_started()
{
    hold_.reset();
    swallow_next_click_ = false;
}

void RecordingController::long_press()
{
    if (recording())
        _arm_hold(HoldTarget::Recording);
    else if (jobs_->running())
        _arm_hold(HoldTarget::Transcription);
}

void RecordingController::_arm_hold(HoldTarget target)
{
    hold_ = target;
    swallow_next_click_ = true;
    const bool transcription = target == HoldTarget::Transcription;
    emit hold_started(transcription ? TRANSCRIPTION_HOLD_MS : RECORDING_HOLD_MS);
    messages_->show(transcription ? QStringLiteral("Hold to cancel transcription")
                                  : QStringLiteral("Hold to cancel recording"));
}

void RecordingController::press_released()
{
    _disarm_hold();
}

void RecordingController::_disarm_hold()
{
    if (!hold_)
        return;
    emit hold_stopped();
    hold_.reset();
    messages_->show(QString());
}

void RecordingController::hold_completed()
{
    if (!hold_)
        return;
    const HoldTarget target = *hold_;
    hold_.reset();
    emit hold_stopped();
    if (target == HoldTarget::Recording)
        _discard_recording();
    else
        jobs_->cancel();
}

void RecordingController::_discard_recording()
{
    if (!recording())
        return;
    ctx_->recorder->discard_recording();
    _drop_pieces();
    tick_->stop();
    messages_->show(QStringLiteral("Recording cancelled."));
    emit recording_changed(false);
}

}  // namespace ambrel
