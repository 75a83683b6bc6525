#include "services/transcription_queue.h"

#include "services/unfinished_recordings.h"
#include "utils/formatting.h"
#include "utils/task_runner.h"
#include "utils/worker_signals.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <algorithm>

namespace ambrel {

TranscriptionQueue::TranscriptionQueue(WhisperTranscriber* transcriber, TaskRunner* runner,
                                       std::function<bool()> shutdown_check, QObject* parent)
    : QObject(parent), transcriber_(transcriber), runner_(runner), shutdown_check_(std::move(shutdown_check))
{
}

bool TranscriptionQueue::submit(TranscriptionRequest request)
{
    if (running()) {
        waiting_.enqueue(std::move(request));
        return false;
    }
    _start(std::move(request));
    return true;
}

bool TranscriptionQueue::holds(const QString& file_path) const
{
    if (current_ && current_->file_path == file_path)
        return true;
    return std::any_of(waiting_.begin(), waiting_.end(),
                       [&](const TranscriptionRequest& request) { return request.file_path == file_path; });
}

void TranscriptionQueue::cancel()
{
    waiting_.clear();
    if (!current_)
        return;
    current_->abort->store(true);
    cancelled_.insert(current_->id);
    current_.reset();
}

void TranscriptionQueue::_start(TranscriptionRequest request)
{
    const quint64 id = ++next_id_;
    auto abort = std::make_shared<std::atomic_bool>(false);
    current_ = RunningJob{id, abort, request.file_path};
    emit job_started(request);

    const QPointer<TranscriptionQueue> self(this);
    WhisperTranscriber* transcriber = transcriber_;
    QElapsedTimer submitted;
    submitted.start();
    runner_->run_reporting(
        [transcriber, request, abort, shutdown = shutdown_check_, self, id, submitted](WorkerSignals* out) {
            const double handover_ms = elapsed_ms(submitted);
            auto last = std::make_shared<std::atomic_int>(-1);
            // Posted through the job's own signals, so every report arrives before its end.
            const WhisperEngine::ProgressObserver on_progress = [out, self, id, last](double fraction) {
                const int percent = fraction_to_percent(fraction);
                if (last->exchange(percent) == percent)
                    return;
                out->post([self, id, percent] {
                    if (self)
                        self->_on_progress(id, percent);
                });
            };
            const WhisperEngine::AbortCheck abort_check = [abort, shutdown] {
                return abort->load() || (shutdown && shutdown());
            };
            return _run(transcriber, request, on_progress, abort_check, *abort, handover_ms);
        })
        .on_done(this, [this, id](TranscriptionReport report) { _on_ended(id, std::move(report)); })
        .on_failed(this, [this, id, request](const QString& message) {
            TranscriptionReport report;
            report.request = request;
            report.error = message;
            _on_ended(id, std::move(report));
        });
}

TranscriptionReport TranscriptionQueue::_run(WhisperTranscriber* transcriber, const TranscriptionRequest& request,
                                             const WhisperEngine::ProgressObserver& on_progress,
                                             const WhisperEngine::AbortCheck& abort_check,
                                             const std::atomic_bool& cancelled, double handover_ms)
{
    TranscriptionReport report;
    report.request = request;
    double written_ms = 0;
    Outcome<CreatedEntry> outcome = Failure::abort();
    if (request.source == EntrySource::Import) {
        outcome = transcriber->transcribe_import(request.file_path, QFileInfo(request.file_path).fileName(),
                                                 on_progress, {}, abort_check);
    } else {
        // The recorder's writer may still be draining its queue; the file is read only once complete.
        if (request.written.valid()) {
            QElapsedTimer waited;
            waited.start();
            report.recording_error = request.written.get();
            written_ms = elapsed_ms(waited);
        }
        // A recovery that takes Ambrel down with it must not do so at every start.
        if (request.recovered && !UnfinishedRecordings::begin_attempt(request.file_path))
            qWarning("Could not mark the recovery of %s as running", qPrintable(request.file_path));
        const auto attempt_ended = qScopeGuard([&request] {
            if (request.recovered)
                UnfinishedRecordings::end_attempt(request.file_path);
        });
        outcome = transcriber->transcribe_recording(request.file_path, request.duration_ms, request.source,
                                                    request.created_at, on_progress, {}, abort_check, request.pieces);
        // Cancelled, the recording is kept without an entry: never offered again as
        // unfinished, never deleted. At quit it stays behind for the next start.
        if (outcome.aborted() && cancelled.load()) {
            if (const Outcome<QString> kept = transcriber->keep_audio(request.file_path); !kept)
                report.keep_error = kept.error();
        }
    }
    if (outcome) {
        report.times = outcome->times;
        report.created = std::move(*outcome);
    }
    else if (outcome.aborted())
        report.aborted = true;
    else
        report.error = outcome.error();
    report.times.written_ms = written_ms;
    report.times.handover_ms = handover_ms;
    return report;
}

void TranscriptionQueue::_on_progress(quint64 job, int percent)
{
    if (current_ && current_->id == job)
        emit progress(percent);
}

void TranscriptionQueue::_on_ended(quint64 job, TranscriptionReport report)
{
    if (cancelled_.remove(job)) {
        report.cancelled = true;
        emit job_ended(report);
        return;
    }
    if (!current_ || current_->id != job)
        return;
    current_.reset();
    emit job_ended(report);
    if (!current_ && !waiting_.isEmpty())
        _start(waiting_.dequeue());
}

}  // namespace ambrel
