/*
 * Turns key presses and toggle() calls into a recording, follows that recording to its
 * transcription job, and puts the resulting text into the window that was focused at the start.
 * The file path is the thread through it all: it sits in recording_file_ while recording, moves to
 * job_file_ when recording stops, and is matched against each ended job. One dictation is followed
 * at a time, and target_ belongs to the latest one started.
 */
#include "controllers/dictation_controller.h"

#include "context/application_context.h"
#include "controllers/dictation_keys.h"
#include "controllers/recording_controller.h"
#include "controllers/status_messages.h"
#include "controllers/text_inserter.h"
#include "controllers/transcription_jobs.h"
#include "services/whisper_model_manager.h"
#include "services/whisper_transcriber.h"
#include "stores/settings_store.h"
#include "view/model_options.h"

#include <QElapsedTimer>

namespace ambrel {

DictationController::DictationController(ApplicationContext* ctx, RecordingController* recording,
                                         TranscriptionJobs* jobs, StatusMessages* messages, DictationKeys* keys,
                                         TextInserter* inserter, QObject* parent)
    : QObject(parent),
      ctx_(ctx),
      recording_(recording),
      jobs_(jobs),
      messages_(messages),
      keys_(keys),
      inserter_(inserter),
      now_ms_([] {
          // The static timer starts on first use and is shared by every controller, so only
          // differences between readings mean anything. Being an elapsed timer, it is meant for
          // intervals rather than the time of day.
          static QElapsedTimer steady = [] {
              QElapsedTimer timer;
              timer.start();
              return timer;
          }();
          return steady.elapsed();
      })
{
    connect(keys_, &DictationKeys::pressed, this, &DictationController::_on_pressed);
    connect(keys_, &DictationKeys::released, this, &DictationController::_on_released);
    connect(keys_, &DictationKeys::bound, this, &DictationController::shortcut_problem_changed);
    connect(ctx_->settings_store, &SettingsStore::changed, this, &DictationController::_on_settings);
    connect(recording_, &RecordingController::recording_changed, this, &DictationController::_on_recording_changed);
    // After the job's own messages, so that a "Copied" note is the one left standing.
    connect(jobs_, &TranscriptionJobs::job_ended, this, &DictationController::_on_job_ended, Qt::QueuedConnection);
    // Called after the connections are made, so the outcome of this first bind reaches
    // shortcut_problem_changed.
    _on_settings(ctx_->settings_store->state());
}

void DictationController::_on_settings(const SettingsState& settings)
{
    mode_ = settings.dictation_mode;
    // Unrelated settings changes must not rebind the key. bound_shortcut_ starts absent, so the
    // first call gets past this even when the shortcut is empty. The mode is taken over before the
    // check because it can change alone.
    if (bound_shortcut_ == settings.dictation_shortcut)
        return;
    bound_shortcut_ = settings.dictation_shortcut;
    // A refused shortcut also unbinds the previous key, which would otherwise go on working
    // against the settings. It stays in bound_shortcut_, so the problem is reported once and not
    // at every later settings change.
    if (const std::optional<QString> problem = dictation_shortcut_problem(settings.dictation_shortcut)) {
        keys_->bind(QString());
        emit shortcut_problem_changed(problem);
        return;
    }
    keys_->bind(settings.dictation_shortcut);
}

void DictationController::_on_pressed()
{
    // In hold mode a press during a dictation begun through toggle() starts nothing; letting the
    // key go then stops it.
    if (mode_ == DictationMode::Toggle)
        toggle();
    else if (!dictating())
        _start();
}

void DictationController::_on_released()
{
    if (mode_ == DictationMode::Hold && dictating())
        _stop();
}

void DictationController::toggle()
{
    if (dictating())
        _stop();
    else
        _start();
}

void DictationController::_start()
{
    const QString preferred = preferred_model_name(ctx_->settings_store->state());
    if (!ctx_->model_manager->pick(preferred)) {
        _fail(QStringLiteral("Dictation needs a speech model; download one in Ambrel's settings."));
        return;
    }
    // Asked before anything of Ambrel's can take the focus.
    const std::optional<quint64> target = inserter_->focused_window();
    // Dictation hears the user, whatever the window records.
    const Outcome<QString> started = recording_->start(AudioSource::Microphone);
    if (!started) {
        _fail(QStringLiteral("Dictation did not start: %1").arg(started.error()));
        return;
    }
    // State changes only once the recorder has started, so a failed start leaves an earlier
    // dictation's pending job and target as they were. A successful start clears job_file_: an
    // earlier job still running is no longer matched, and its text is not inserted.
    target_ = target;
    recording_file_ = *started;
    job_file_.reset();
    emit dictating_changed(true);
}

void DictationController::_stop()
{
    // No state is touched here; _on_recording_changed does that for every way a recording can
    // stop.
    recording_->stop();
}

void DictationController::_on_recording_changed(bool recording)
{
    // However it stopped (the key, the window's button, silence, a lost microphone),
    // the recording's job is the dictation's; discarded, no job ever comes.
    if (!recording_file_ || recording)
        return;
    // Both fields are updated before the signal, so a listener that calls dictating() already gets
    // false.
    job_file_ = recording_file_;
    recording_file_.reset();
    emit dictating_changed(false);
}

void DictationController::_on_job_ended(const TranscriptionReport& report)
{
    // Imports and ordinary recordings end here too; only the job for the dictated file counts.
    if (!job_file_ || report.request.file_path != *job_file_)
        return;
    job_file_.reset();
    if (report.created) {
        const QString& text = report.created->entry.text;
        if (text == WhisperTranscriber::NO_SPEECH_TEXT)
            _fail(QStringLiteral("No speech was heard; nothing was typed."));
        else
            _insert(text);
    } else if (!report.cancelled && !report.aborted) {
        _fail(QStringLiteral("The dictation could not be transcribed: %1").arg(report.error));
    }
}

void DictationController::_insert(const QString& text)
{
    const qint64 now = now_ms_();
    // A dictation without a known window never joins. For the same window, a last insert at 10000
    // ms and a new one at 65000 ms are 55000 ms apart and get a space; at 70000 ms the gap is
    // exactly 60000 and they do not.
    const bool join = last_ && target_ && last_->window == target_ && now - last_->at_ms < JOIN_WITHIN_MS;
    const Outcome<TextInserter::Inserted> inserted = inserter_->insert(join ? QLatin1Char(' ') + text : text, target_);
    if (!inserted) {
        _fail(QStringLiteral("The text could not be typed: %1").arg(inserted.error()));
        return;
    }
    // Only a successful insert counts as the last one, so a failed attempt neither adds a space
    // later nor extends the joining time.
    last_ = LastInsert{target_, now};
    if (*inserted == TextInserter::Inserted::Copied)
        messages_->show(QStringLiteral("Copied \u2014 paste with Ctrl+V"));
}

void DictationController::_fail(const QString& text)
{
    messages_->show(text);
    emit problem(text);
}

}  // namespace ambrel
