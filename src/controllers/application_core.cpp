/*
 * Builds the controllers once, gives each the shared context and helpers it needs, then forwards
 * outside requests to the one responsible. Recording, job and dictation changes all end in a
 * single activity_changed signal that carries no state, so a listener calls activity() to learn
 * it. The check of the computer's sound runs through the task runner and comes back as a signal.
 */
#include "controllers/application_core.h"

#include "context/application_context.h"
#include "controllers/clipboard_text_inserter.h"
#include "controllers/dictation_controller.h"
#include "controllers/history_controller.h"
#include "controllers/transcript_controller.h"
#include "controllers/model_switcher.h"
#include "controllers/no_dictation_keys.h"
#include "controllers/recording_controller.h"
#include "controllers/recording_recovery.h"
#include "controllers/status_messages.h"
#include "controllers/transcription_jobs.h"
#include "stores/settings_store.h"
#include "utils/task_runner.h"

#include <QTimer>

namespace ambrel {
namespace {

// Fills only the missing parts, so the constructor can hand out both raw pointers without null
// checks.
DictationDesktop with_defaults(DictationDesktop desktop)
{
    if (!desktop.keys)
        desktop.keys = std::make_unique<NoDictationKeys>();
    if (!desktop.inserter)
        desktop.inserter = std::make_unique<ClipboardTextInserter>();
    return desktop;
}

}  // namespace

// The initialisers follow the header's member order, which matters: runner_, messages_ and jobs_
// must exist before the controllers that receive them, and desktop_ must be filled before
// dictation_ takes pointers into it.
ApplicationCore::ApplicationCore(ApplicationContext* ctx, std::unique_ptr<WindowDialogs> dialogs,
                                 DictationDesktop desktop, QObject* parent)
    : QObject(parent),
      ctx_(ctx),
      dialogs_(std::move(dialogs)),
      runner_(new TaskRunner(this)),
      messages_(new StatusMessages(this)),
      jobs_(new TranscriptionJobs(ctx, runner_, messages_, dialogs_.get(), this)),
      recording_(new RecordingController(ctx, jobs_, messages_, this)),
      models_(new ModelSwitcher(ctx, runner_, messages_, this)),
      history_(new HistoryController(ctx, messages_, dialogs_.get(), this)),
      transcript_(new TranscriptController(ctx, jobs_, messages_, dialogs_.get(), this)),
      recovery_(new RecordingRecovery(ctx, jobs_, this)),
      desktop_(with_defaults(std::move(desktop))),
      dictation_(new DictationController(ctx, recording_, jobs_, messages_, desktop_.keys.get(),
                                         desktop_.inserter.get(), this))
{
    connect(dictation_, &DictationController::dictating_changed, this, &ApplicationCore::activity_changed);
    connect(recording_, &RecordingController::recording_changed, this, &ApplicationCore::activity_changed);
    connect(jobs_, &TranscriptionJobs::busy_changed, this, &ApplicationCore::activity_changed);
    // Read once, at launch; turning the setting on later starts nothing. With recording_ as the
    // timer's context, the call is dropped if that controller is destroyed during the delay.
    if (ctx_->settings_store->state().auto_start_on_launch)
        QTimer::singleShot(AUTO_START_DELAY_MS, recording_, &RecordingController::auto_start_if_idle);
}

ApplicationCore::~ApplicationCore() = default;

void ApplicationCore::import_files(const QStringList& paths)
{
    jobs_->import_files(paths);
}

void ApplicationCore::recover_unfinished_recordings()
{
    recovery_->start();
}

void ApplicationCore::check_computer_sound()
{
    runner_->run(ctx_->computer_sound_problem).on_done(this, [this](const QString& problem) {
        emit computer_sound_checked(problem);
    });
}

void ApplicationCore::preload_model()
{
    models_->preload();
}

void ApplicationCore::toggle_dictation()
{
    dictation_->toggle();
}

bool ApplicationCore::is_transcribing() const
{
    return jobs_->running();
}

ApplicationCore::Activity ApplicationCore::activity() const
{
    // Recording wins when both hold: recording while an earlier job still runs gives Recording,
    // and Transcribing once the recording stops with a job running.
    return recording_->recording() ? Activity::Recording : jobs_->running() ? Activity::Transcribing : Activity::Idle;
}

}  // namespace ambrel
