/*
 * Turns taps, holds, recorder signals and settings changes into at most one RecordingSession at a
 * time and passes what it captured to the transcription jobs. start() creates the session; _stop()
 * and _on_interrupted() end it by submitting a request, _discard_recording() ends it without one.
 * Whether a recording runs is asked of the recorder on every call and not stored here. A press
 * begins with press_started(), may arm a hold through long_press(), and ends in hold_completed()
 * or press_released(); the swallow flag outlives the hold so that the click which follows is still
 * ignored.
 */
#include "controllers/recording_controller.h"

#include "context/application_context.h"
#include "controllers/status_messages.h"
#include "controllers/transcription_jobs.h"
#include "services/audio_recorder.h"
#include "services/live_transcription_service.h"
#include "services/recording_session.h"
#include "stores/settings_store.h"
#include "utils/clock.h"
#include "utils/formatting.h"

#include <QTimer>
#include <cmath>

namespace ambrel {
namespace {

// How long a quiet stretch ends a recording, as the settings ask; none: never.
std::optional<int> silence_limit(const SettingsState& settings)
{
    // The stored seconds count only while the switch is on: 5 seconds with it off gives no limit,
    // with it on gives 5.
    return settings.auto_stop_on_silence ? std::optional<int>(settings.auto_stop_silence_seconds) : std::nullopt;
}

// What the helper line says while recording: which source, unless it is the microphone.
QString recording_text(AudioSource source)
{
    switch (source) {
    // Leaves the switch for the general text below, which also serves a value outside the enum.
    case AudioSource::Microphone: break;
    case AudioSource::System: return QStringLiteral("Recording the computer's sound\u2026 tap again to stop.");
    case AudioSource::Both:
        return QStringLiteral("Recording the microphone and the computer's sound\u2026 tap again to stop.");
    }
    return QStringLiteral("Recording\u2026 tap again to stop.");
}

}  // namespace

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
    connect(recorder, &AudioRecorder::recording_interrupted, this, &RecordingController::_on_interrupted);
    // The slot takes no report: any job's end disarms a transcription hold, whichever job it was.
    connect(jobs_, &TranscriptionJobs::job_ended, this, &RecordingController::_on_job_ended);
    connect(ctx_->settings_store, &SettingsStore::changed, this, &RecordingController::_on_settings_changed);
}

RecordingController::~RecordingController() = default;

bool RecordingController::recording() const
{
    return ctx_->recorder->state().kind == RecordingKind::Recording;
}

void RecordingController::click()
{
    if (swallow_next_click_) {
        // Used up by one click, so the tap after it acts again.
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
    // start() only returns its failure and shows nothing, so the tap path has to put it on the
    // error line itself.
    if (const Outcome<QString> started = start(); !started)
        messages_->set_error(started.error());
}

Outcome<QString> RecordingController::start(std::optional<AudioSource> source)
{
    if (recording())
        return Failure::error(QStringLiteral("Ambrel is already recording."));
    if (jobs_->running())
        return Failure::error(QStringLiteral("A transcription is still running."));
    const SettingsState& settings = ctx_->settings_store->state();
    RecordingSession::Options options;
    // A source given by the caller holds for this recording alone; the settings are not changed.
    options.source = source.value_or(settings.audio_source);
    options.load = load_options_for(settings);
    options.live_preview = settings.enable_live_transcription;
    options.stop_after_silence_seconds = silence_limit(settings);
    Outcome<std::unique_ptr<RecordingSession>> started = RecordingSession::start(
        {ctx_->recorder, ctx_->live_transcriber, ctx_->engine, ctx_->shutdown_check()}, options);
    // Leaves before the timer and the messages are touched, so a failed start shows no sign of
    // recording.
    if (!started)
        return Failure::error(started.error());
    session_ = std::move(*started);
    // Needs no disconnect: resetting session_ destroys the sender, and Qt drops the connection
    // with it.
    connect(session_.get(), &RecordingSession::silence_heard, this, &RecordingController::_on_silence);
    tick_->start();
    messages_->show(recording_text(options.source));
    messages_->set_error(QString());
    return session_->file_path();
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
    // The recording check matters because toggle() would stop a recording that is already running.
    if (ctx_->settings_store->state().auto_start_on_launch && !recording())
        toggle();
}

void RecordingController::_on_recorder_state(const RecordingState& state)
{
    const bool now_recording = state.kind == RecordingKind::Recording;
    emit button_text_changed(now_recording ? QStringLiteral("Recording\u2026 tap to stop") : TAP_TEXT);
    emit recording_changed(now_recording);
}

void RecordingController::_show_elapsed()
{
    // The timer also ends itself here, which covers a recording that finished on a path that did
    // not stop it, such as a failed stop in _stop().
    const RecordingState state = ctx_->recorder->state();
    if (state.kind != RecordingKind::Recording || !state.started_at) {
        tick_->stop();
        return;
    }
    // The start is in seconds and the label wants whole milliseconds, cut and not rounded: 12.3456
    // s gives 12345.
    const double elapsed_ms = std::trunc((now_seconds() - *state.started_at) * 1000.0);
    emit button_text_changed(QStringLiteral("Recording \u00B7 %1").arg(format_duration(elapsed_ms)));
}

void RecordingController::_stop()
{
    if (!session_)
        return;
    Outcome<TranscriptionRequest> stopped = session_->stop();
    // On failure the session is kept and nothing is submitted.
    if (!stopped) {
        messages_->set_error(stopped.error());
        return;
    }
    session_.reset();
    tick_->stop();
    jobs_->submit(*stopped);
}

void RecordingController::_on_interrupted(const StoppedRecording& recording, const QString& reason)
{
    // What was captured before the device or the disk gave up is transcribed as usual.
    tick_->stop();
    // Must come before the reason is shown, since disarming a hold clears the helper line. The
    // swallow flag stays set, so letting go of the button does not start a new recording.
    _disarm_hold();
    // The session has to build the request before it is reset; without a session the request is
    // made from the recording alone.
    jobs_->submit(session_ ? session_->take_interrupted(recording) : RecordingSession::request_for(recording));
    session_.reset();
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

void RecordingController::_on_settings_changed(const SettingsState& settings)
{
    // Only the silence limit reaches a running recording; source, load options and live preview
    // were fixed in start().
    if (session_)
        session_->set_stop_after_silence(silence_limit(settings));
}

void RecordingController::_on_silence()
{
    // An armed hold wins: the user is about to cancel what silence would save.
    if (recording() && !hold_)
        _stop();
}

void RecordingController::press_started()
{
    // Each press starts clean: a flag left by an armed press that never produced a click would
    // otherwise swallow this one's.
    hold_.reset();
    swallow_next_click_ = false;
}

void RecordingController::long_press()
{
    // The recording is tested first, so when one runs beside a job the hold cancels the recording
    // and the job goes on.
    if (recording())
        _arm_hold(HoldTarget::Recording);
    else if (jobs_->running())
        _arm_hold(HoldTarget::Transcription);
}

void RecordingController::_arm_hold(HoldTarget target)
{
    hold_ = target;
    // Stays set when the hold is given up early; otherwise the click after the release would reach
    // toggle() and stop the recording the user decided to keep.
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
    // A release after a completed hold ends here, which keeps "Recording cancelled." on the helper
    // line instead of clearing it.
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
    // Cleared before acting, so the release that follows, or a job end caused by the cancel, finds
    // no hold to disarm.
    hold_.reset();
    emit hold_stopped();
    if (target == HoldTarget::Recording)
        _discard_recording();
    else
        jobs_->cancel();
}

void RecordingController::_discard_recording()
{
    if (!recording() || !session_)
        return;
    session_->discard();
    session_.reset();
    tick_->stop();
    messages_->show(QStringLiteral("Recording cancelled."));
    emit recording_changed(false);
}

}  // namespace ambrel
