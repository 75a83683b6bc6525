/*
 * Runs transcription requests one after another on a task runner, holding later ones in arrival
 * order. _start gives each job an id and an abort flag; progress and text come back as posted
 * calls carrying that id, and are passed on only while the job is still the current one. Success
 * and failure both finish in _on_ended, which reports the job and starts the next. The job's own
 * code works on captured copies and reaches the queue through a guarded pointer inside posted
 * calls.
 */
#include "services/transcription_queue.h"

#include "services/whisper_transcriber.h"
#include "utils/formatting.h"
#include "utils/task_runner.h"
#include "utils/worker_signals.h"

#include <QElapsedTimer>
#include <QPointer>
#include <algorithm>
#include <utility>

namespace ambrel {

TranscriptionQueue::TranscriptionQueue(WhisperTranscriber* transcriber, TaskRunner* runner,
                                       std::function<bool()> shutdown_check, QObject* parent)
    : QObject(parent), transcriber_(transcriber), runner_(runner), shutdown_check_(std::move(shutdown_check))
{
}

// Returns true when the job starts at once, false when it has to wait behind another.
bool TranscriptionQueue::submit(TranscriptionRequest request)
{
    if (running()) {
        waiting_.enqueue(std::move(request));
        return false;
    }
    _start(std::move(request));
    return true;
}

// A cancelled job no longer counts, even while its thread is still winding down, because cancel()
// has already cleared current_.
bool TranscriptionQueue::holds(const QString& file_path) const
{
    if (current_ && current_->file_path == file_path)
        return true;
    return std::any_of(waiting_.begin(), waiting_.end(),
                       [&](const TranscriptionRequest& request) { return request.file_path == file_path; });
}

// Waiting requests are dropped without a job_ended signal. The running job gets its flag set and
// its id remembered, so its end can still be reported as cancelled when it comes.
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
    // A fresh id for each start tells late reports apart, which the path could not do when the
    // same file is submitted again.
    const quint64 id = ++next_id_;
    // Shared, because cancel() clears current_ while the job may still be reading the flag.
    auto abort = std::make_shared<std::atomic_bool>(false);
    // Set before the signal, so a slot that asks holds() already finds this file.
    current_ = RunningJob{id, abort, request.file_path};
    emit job_started(request);

    const QPointer<TranscriptionQueue> self(this);
    WhisperTranscriber* transcriber = transcriber_;
    QElapsedTimer submitted;
    submitted.start();
    runner_->run_reporting(
        [transcriber, request, abort, shutdown = shutdown_check_, self, id, submitted](WorkerSignals* out) {
            // Covers the time from handing the job to the runner until it begins, not the time
            // spent in waiting_.
            const double handover_ms = elapsed_ms(submitted);
            // Told on this thread only; posted through the job's own signals, so every
            // report arrives before its end.
            struct Told {
                JobProgress progress;
                // Starts at an impossible pair, so a first report of 0 percent at second 0 is
                // still posted.
                std::pair<int, qint64> shown{-1, -1};  // percent, second of audio
            };
            auto told = std::make_shared<Told>();
            const auto post_progress = [out, self, id, told] {
                const JobProgress now = told->progress;
                // Reports are thinned to visible changes: with 60000 ms of audio, fractions 0.501
                // and 0.504 both fall on second 30 and the same percent, so the second one is not
                // posted. In an hour of audio one percent lasts 36 seconds, and the seconds keep
                // moving in between.
                const std::pair<int, qint64> shown{fraction_to_percent(now.fraction),
                                                   qint64(now.fraction * double(now.length_ms)) / 1000};
                if (std::exchange(told->shown, shown) == shown)
                    return;
                out->post([self, id, now] {
                    if (self)
                        self->_on_progress(id, now);
                });
            };
            TranscriptionStep::Observer observer;
            observer.progress = [told, post_progress](double fraction) {
                told->progress.fraction = fraction;
                post_progress();
            };
            observer.length = [told, post_progress](qint64 length_ms) {
                told->progress.length_ms = length_ms;
                post_progress();
            };
            observer.segment = [out, self, id](const ResultSegment& segment) {
                out->post([self, id, text = segment.text] {
                    if (self)
                        self->_on_text(id, text);
                });
            };
            // An empty shutdown_check_ is allowed, and calling an empty std::function would throw,
            // hence the test first.
            const auto abort_check = [abort, shutdown] { return abort->load() || (shutdown && shutdown()); };
            TranscriptionReport report = transcriber->run(request, observer, abort_check, *abort);
            report.times.handover_ms = handover_ms;
            return report;
        })
        .on_done(this, [this, id](TranscriptionReport report) { _on_ended(id, std::move(report)); })
        .on_failed(this, [this, id, request](const QString& message) {
            // A failed job returns no report, so one is built from the captured request; sending
            // it through _on_ended keeps the queue moving.
            TranscriptionReport report;
            report.request = request;
            report.error = message;
            _on_ended(id, std::move(report));
        });
}

void TranscriptionQueue::_on_progress(quint64 job, const JobProgress& now)
{
    if (current_ && current_->id == job)
        emit progress(now);
}

void TranscriptionQueue::_on_text(quint64 job, const QString& text)
{
    if (current_ && current_->id == job)
        emit text_heard(text);
}

void TranscriptionQueue::_on_ended(quint64 job, TranscriptionReport report)
{
    // A job that finished before noticing its flag is reported as cancelled too. This path leaves
    // current_ alone, since it may already belong to a job started after the cancel.
    if (cancelled_.remove(job)) {
        report.cancelled = true;
        emit job_ended(report);
        return;
    }
    if (!current_ || current_->id != job)
        return;
    // Cleared before the signal, so the ended job no longer counts while slots run.
    current_.reset();
    emit job_ended(report);
    // Checked again because a slot of job_ended may have started a job through submit(); the
    // waiting ones then stay until that one ends.
    if (!current_ && !waiting_.isEmpty())
        _start(waiting_.dequeue());
}

}  // namespace ambrel
