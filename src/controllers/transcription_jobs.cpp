/*
 * Feeds transcription requests to a queue and turns the queue's signals into progress views,
 * messages, history entries and clipboard text. A request enters through submit, directly or by
 * way of an import, and comes back through the started, progress, heard and ended handlers. They
 * share shown_, rebuilt at each job's start, and batch_, which counts submissions and failures and
 * gathers problem lines until a submit finds the queue idle. The end handler writes the history
 * before it emits job_ended, so listeners see the save result.
 */
#include "controllers/transcription_jobs.h"

#include "context/application_context.h"
#include "records/entry_correction.h"
#include "controllers/status_messages.h"
#include "controllers/window_dialogs.h"
#include "services/audio_recorder.h"
#include "services/whisper_model_manager.h"
#include "stores/settings_store.h"
#include "stores/transcript_store.h"
#include "view/model_options.h"
#include "utils/formatting.h"
#include "view/progress_text.h"

#include <QClipboard>
#include <algorithm>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>

namespace ambrel {

TranscriptionJobs::TranscriptionJobs(ApplicationContext* ctx, TaskRunner* runner, StatusMessages* messages,
                                     WindowDialogs* dialogs, QObject* parent)
    : QObject(parent),
      ctx_(ctx),
      messages_(messages),
      dialogs_(dialogs),
      queue_(new TranscriptionQueue(ctx->transcriber, runner, ctx->shutdown_check(), this))
{
    // Connected before any request can be submitted, so not even the first job's start is missed.
    connect(queue_, &TranscriptionQueue::job_started, this, &TranscriptionJobs::_on_job_started);
    connect(queue_, &TranscriptionQueue::progress, this, &TranscriptionJobs::_on_progress);
    connect(queue_, &TranscriptionQueue::text_heard, this, &TranscriptionJobs::_on_text_heard);
    connect(queue_, &TranscriptionQueue::job_ended, this, &TranscriptionJobs::_on_job_ended);
}

void TranscriptionJobs::submit(const TranscriptionRequest& request)
{
    // Both tests are needed: while jobs still wait, the batch goes on even if none runs at that
    // moment.
    if (!running() && queue_->queued() == 0) {
        // Nothing left of the previous batch runs: its messages go with this new action.
        batch_ = {};
        messages_->set_error(QString());
    }
    // Counted before the queue gets the request, so any handler that runs from here on already
    // finds it in the total.
    ++batch_.submitted;
    // Recovered recordings are queued together at start; their names say nothing.
    if (!queue_->submit(request) && !request.recovered)
        messages_->show(QStringLiteral("Queued: %1").arg(QFileInfo(request.file_path).fileName()));
}

QStringList TranscriptionJobs::_failure_text(const TranscriptionReport& report)
{
    const TranscriptionRequest& request = report.request;
    // Tested first because this text already names the file, so the line about where the recording
    // stays is not added.
    if (request.recovered)
        return {unfinished_failure(report.error, request.file_path)};
    // An import, or a kept transcript run again: the audio is where it was.
    if (request.source == EntrySource::Import || !request.again_for.isEmpty())
        return {report.error};
    // Nothing is lost, but the user should know where the audio waits.
    return {report.error, QStringLiteral("The recording stays in %1 and is tried again at the next start.")
                              .arg(QDir::toNativeSeparators(request.file_path))};
}

QString TranscriptionJobs::_keep_failure(const QString& error)
{
    return QStringLiteral("The audio could not be kept: %1").arg(error);
}

QString TranscriptionJobs::unfinished_failure(const QString& reason, const QString& file_path)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the reason is left as
    // it is.
    return QStringLiteral("An unfinished recording could not be transcribed: %1 (%2)")
        .arg(reason, QDir::toNativeSeparators(file_path));
}

void TranscriptionJobs::choose_and_import()
{
    if (_refuse_while_recording())
        return;
    // A cancelled dialog gives an empty list, which import_files ignores. It also checks the
    // recorder again, since the state may have changed while the dialog was open.
    import_files(dialogs_->open_audio_files());
}

void TranscriptionJobs::import_files(const QStringList& paths)
{
    if (paths.isEmpty() || _refuse_while_recording())
        return;
    for (const QString& path : paths) {
        TranscriptionRequest request;
        // Made absolute now, so a job that waits does not depend on the working directory later.
        request.file_path = QFileInfo(path).absoluteFilePath();
        submit(request);
    }
}

bool TranscriptionJobs::_refuse_while_recording()
{
    if (ctx_->recorder->state().kind != RecordingKind::Recording)
        return false;
    dialogs_->inform(QStringLiteral("Busy"), QStringLiteral("Stop recording before importing."));
    return true;
}

void TranscriptionJobs::cancel()
{
    queue_->cancel();
    // The progress block goes at once, without waiting for the job to stop; _on_job_ended tells
    // the outcome when the report arrives.
    emit progress_ended();
    messages_->show(QStringLiteral("Cancelling\u2026"));
    emit busy_changed();
}

void TranscriptionJobs::add_warning(const QString& text)
{
    // Counts neither as a submission nor as a failure. A submit into an idle queue clears this
    // list, so a warning meant for a job has to be added after that job's submit.
    batch_.problems << text;
    messages_->set_error(batch_.problems.join(QLatin1Char('\n')));
}

void TranscriptionJobs::_on_job_started(const TranscriptionRequest& request)
{
    const QString model = request.model_name ? model_label_for(*request.model_name, true) : _model_label();
    // A negative duration becomes a hint of 0. Progress and heard text start empty, so nothing of
    // the previous job shows.
    shown_ = {std::max<qint64>(request.duration_ms, 0), model, {}, {}};
    emit progress_started(_progress_view());
    messages_->show(request.recovered ? QStringLiteral("Recovering an unfinished recording (%1)\u2026")
                                            .arg(format_duration(double(request.duration_ms)))
                                      : QString());
    emit busy_changed();
}

void TranscriptionJobs::_on_progress(const JobProgress& progress)
{
    shown_.progress = progress;
    emit progress_changed(_progress_view());
}

void TranscriptionJobs::_on_text_heard(const QString& text)
{
    // Each piece brings its own leading space: "one" and then "two" give " one two".
    shown_.heard += QLatin1Char(' ') + text;
    emit progress_changed(_progress_view());
}

ProgressView TranscriptionJobs::_progress_view() const
{
    return plan_progress(shown_.progress, shown_.hint_ms, shown_.model_label, shown_.heard);
}

void TranscriptionJobs::_add_problems(const TranscriptionRequest& request, const QStringList& problems)
{
    // The count is the one at this moment: with three imports submitted, a problem reads "a.wav:
    // ..."; with a single import it stands without the name.
    const bool name_it = batch_.submitted > 1 && request.source == EntrySource::Import;
    const QString file = QFileInfo(request.file_path).fileName();
    for (const QString& problem : problems)
        batch_.problems << (name_it ? QStringLiteral("%1: %2").arg(file, problem) : problem);
    messages_->set_error(batch_.problems.join(QLatin1Char('\n')));
}

void TranscriptionJobs::_end_batch_if_done()
{
    // Relies on the queue no longer counting the job that just ended as running; otherwise the
    // last job would never bring the summary. Five submitted with two failures give "3 of 5 files
    // transcribed; 2 failed".
    if (running() || queue_->queued() > 0 || batch_.failed == 0 || batch_.submitted < 2)
        return;
    const int done = batch_.submitted - batch_.failed;
    messages_->show(QStringLiteral("%1 of %2 files transcribed; %3 failed \u2014 see above")
                        .arg(done)
                        .arg(batch_.submitted)
                        .arg(batch_.failed),
                    0);
}

void TranscriptionJobs::_on_job_ended(TranscriptionReport report)
{
    // The one place a finished job's entry joins the history, on its thread; a job
    // cancelled after it made its entry keeps it.
    if (report.created) {
        QElapsedTimer step;
        step.start();
        TranscriptStore* store = ctx_->transcript_store;
        // Empty for a first run, which then adds a new entry. For a second run the merged entry
        // also replaces the one in the report, so job_ended and the clipboard use it too.
        const std::optional<TranscriptionEntry> again = _entry(report.request.again_for);
        // A second run replaces the entry's text; were the entry deleted meanwhile, the
        // result becomes an entry of its own rather than being lost.
        if (again)
            report.created->entry = retranscribed(*again, report.created->entry);
        // A failed save leaves the entry in the report, so the job still counts as finished and
        // the error becomes a warning.
        report.created->save_error =
            again ? store->update_entry(report.created->entry) : store->add_entry(report.created->entry);
        report.created->times.history_ms = elapsed_ms(step);
        report.times.history_ms = report.created->times.history_ms;
    }
    emit job_ended(report);
    if (report.cancelled) {
        // Its window state went with the cancel; only say how it ended, unless
        // something newer has the window's attention by now. An entry it had saved
        // already stays, so it is reported as a finished job's is.
        const bool newer = running() || ctx_->recorder->state().kind == RecordingKind::Recording;
        if (report.keep_error)
            _add_problems(report.request, {_keep_failure(*report.keep_error)});
        // Even when something newer is under way, the text is copied and warnings are kept; only
        // the outcome message is held back.
        if (report.created)
            _report_created(report, !newer);
        // Going on would end the progress block of a job that started since.
        if (newer)
            return;
        emit progress_ended();
        if (!report.created)
            messages_->show(QStringLiteral("Transcription cancelled."));
        emit busy_changed();
        return;
    }
    // A last full view goes out before the block ends, for failed jobs as well.
    shown_.progress.fraction = 1.0;
    emit progress_changed(_progress_view());
    emit progress_ended();
    // An entry decides first: a job that made one is reported as finished even if it is also
    // marked aborted.
    if (report.created) {
        _report_created(report, true);
    } else if (report.aborted) {
        messages_->show(QStringLiteral("Transcription cancelled."));
    } else {
        ++batch_.failed;
        _add_problems(report.request, _failure_text(report));
        messages_->show(QStringLiteral("Transcription error."), 0);
    }
    // Comes last, after the failure is counted, so the batch summary follows the job's own
    // message.
    _end_batch_if_done();
    emit busy_changed();
}

void TranscriptionJobs::_report_created(const TranscriptionReport& report, bool say_so)
{
    // Callers must have checked report.created.
    const CreatedEntry& created = *report.created;
    const bool copy = ctx_->settings_store->state().auto_copy_after_transcription;
    // Done whether or not the history could be saved, so the text is at hand even then.
    if (copy)
        QGuiApplication::clipboard()->setText(created.entry.text);
    QStringList warnings;
    if (report.recording_error)
        warnings << QStringLiteral("Recording stopped: %1").arg(*report.recording_error);
    if (created.keep_error)
        warnings << _keep_failure(*created.keep_error);
    if (created.save_error)
        warnings << QStringLiteral("Could not save the history: %1").arg(*created.save_error);
    if (!warnings.isEmpty())
        _add_problems(report.request, warnings);
    // Leaves before said_ is touched, so a silent report does not use up a reason the user has not
    // seen.
    if (!say_so)
        return;
    // Once per reason: the file stays broken until replaced, the setting stays until
    // changed, and every job would say it.
    if (created.detection_off && !said_.contains(*created.detection_off)) {
        said_.insert(*created.detection_off);
        messages_->show(QStringLiteral("Voice detection is off: %1").arg(*created.detection_off));
        return;
    }
    // Reached only when no new detection reason was shown. If one job brings both, the notice is
    // not marked as said and can appear with a later job.
    if (created.notice && !said_.contains(*created.notice)) {
        said_.insert(*created.notice);
        messages_->show(*created.notice);
        return;
    }
    // Without a saved entry the message must not claim one: it mentions the copy alone, or is
    // empty.
    if (created.save_error)
        messages_->show(copy ? QStringLiteral("Copied to clipboard.") : QString());
    else
        messages_->show(copy ? QStringLiteral("Saved & copied to clipboard.") : QStringLiteral("Saved to history."));
}

std::optional<TranscriptionEntry> TranscriptionJobs::_entry(const QString& id) const
{
    if (id.isEmpty())
        return std::nullopt;
    // Returns a copy, so the caller can merge it and write it back without holding a reference
    // into the store.
    for (const TranscriptionEntry& entry : ctx_->transcript_store->entries())
        if (entry.id == id)
            return entry;
    return std::nullopt;
}

QString TranscriptionJobs::_model_label() const
{
    // The preferred model when present, else what the manager falls back to.
    const QString preferred = preferred_model_name(ctx_->settings_store->state());
    const std::optional<WhisperModelInfo> used = ctx_->model_manager->pick(preferred);
    // When the manager offers no model, the label falls back to the preferred name.
    return model_label_for(used ? used->name : preferred, true);
}

}  // namespace ambrel
