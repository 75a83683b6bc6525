#include "controllers/transcription_jobs.h"

#include "context/application_context.h"
#include "controllers/status_messages.h"
#include "controllers/window_dialogs.h"
#include "services/audio_recorder.h"
#include "services/whisper_model_manager.h"
#include "stores/settings_store.h"
#include "view/model_options.h"
#include "view/progress_text.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>

namespace ambrel {

TranscriptionJobs::TranscriptionJobs(ApplicationContext* ctx, TaskRunner* runner, StatusMessages* messages,
                                     WindowDialogs* dialogs, QWidget* dialog_parent, QObject* parent)
    : QObject(parent),
      ctx_(ctx),
      messages_(messages),
      dialogs_(dialogs),
      dialog_parent_(dialog_parent),
      queue_(new TranscriptionQueue(ctx->transcriber, runner, ctx->shutdown_check(), this))
{
    connect(queue_, &TranscriptionQueue::job_started, this, &TranscriptionJobs::_on_job_started);
    connect(queue_, &TranscriptionQueue::progress, this, &TranscriptionJobs::progress_changed);
    connect(queue_, &TranscriptionQueue::job_ended, this, &TranscriptionJobs::_on_job_ended);
}

void TranscriptionJobs::submit(const TranscriptionRequest& request)
{
    if (!queue_->submit(request))
        messages_->show(QStringLiteral("Queued: %1").arg(QFileInfo(request.file_path).fileName()));
}

void TranscriptionJobs::choose_and_import()
{
    if (_refuse_while_recording())
        return;
    import_files(dialogs_->open_audio_files(dialog_parent_));
}

void TranscriptionJobs::import_files(const QStringList& paths)
{
    if (paths.isEmpty() || _refuse_while_recording())
        return;
    for (const QString& path : paths)
        submit({EntrySource::Import, QFileInfo(path).absoluteFilePath(), 0, {}});
}

bool TranscriptionJobs::_refuse_while_recording()
{
    if (ctx_->recorder->state().kind != RecordingKind::Recording)
        return false;
    dialogs_->inform(dialog_parent_, QStringLiteral("Busy"), QStringLiteral("Stop recording before importing."));
    return true;
}

void TranscriptionJobs::cancel()
{
    queue_->cancel();
    emit progress_ended();
    messages_->show(QStringLiteral("Cancelling\u2026"));
    emit busy_changed();
}

void TranscriptionJobs::_on_job_started(const TranscriptionRequest& request)
{
    emit progress_started(progress_caption(
        request.duration_ms > 0 ? std::optional<qint64>(request.duration_ms) : std::nullopt, _model_label()));
    messages_->show(QString());
    messages_->set_error(QString());
    emit busy_changed();
}

void TranscriptionJobs::_on_job_ended(const TranscriptionReport& report)
{
    if (report.cancelled) {
        // Its window state went with the cancel; only say how it ended, unless
        // something newer has the window's attention by now.
        if (running() || ctx_->recorder->state().kind == RecordingKind::Recording)
            return;
        emit progress_ended();
        messages_->show(report.created ? QStringLiteral("Saved to history.")
                                       : QStringLiteral("Transcription cancelled."));
        emit busy_changed();
        return;
    }
    emit progress_changed(100);
    emit progress_ended();
    if (report.created) {
        _report_created(report);
    } else if (report.aborted) {
        messages_->show(QStringLiteral("Transcription cancelled."));
    } else {
        messages_->set_error(report.error);
        messages_->show(QStringLiteral("Transcription error."), 0);
    }
    emit busy_changed();
}

void TranscriptionJobs::_report_created(const TranscriptionReport& report)
{
    const CreatedEntry& created = *report.created;
    const bool copy = ctx_->settings_store->state().auto_copy_after_transcription;
    if (copy)
        QGuiApplication::clipboard()->setText(created.entry.text);
    QStringList warnings;
    if (report.recording_error)
        warnings << QStringLiteral("Recording stopped: %1").arg(*report.recording_error);
    if (created.keep_error)
        warnings << QStringLiteral("The audio could not be kept: %1").arg(*created.keep_error);
    if (created.save_error) {
        warnings << QStringLiteral("Could not save the history: %1").arg(*created.save_error);
        messages_->show(copy ? QStringLiteral("Copied to clipboard.") : QString());
    } else {
        messages_->show(copy ? QStringLiteral("Saved & copied to clipboard.") : QStringLiteral("Saved to history."));
    }
    messages_->set_error(warnings.join(QLatin1Char('\n')));
}

QString TranscriptionJobs::_model_label() const
{
    // The preferred model when present, else what the manager falls back to.
    const QString preferred = preferred_model_name(ctx_->settings_store->state());
    const std::optional<WhisperModelInfo> used = ctx_->model_manager->pick(preferred);
    return model_label_for(used ? used->name : preferred, true);
}

}  // namespace ambrel
