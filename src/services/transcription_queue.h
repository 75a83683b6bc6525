#pragma once

#include "services/transcription_job.h"

#include <QObject>
#include <QQueue>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace ambrel {

class TaskRunner;
class WhisperTranscriber;

// Runs the window's transcription jobs one at a time on the task runner, in the
// order they were asked for. Each job has its own abort flag, so cancelling one
// never stops, or is undone by, another; a cancelled job stops counting as running
// at once, and its late end is reported as cancelled.
class TranscriptionQueue : public QObject {
    Q_OBJECT
public:
    TranscriptionQueue(WhisperTranscriber* transcriber, TaskRunner* runner, std::function<bool()> shutdown_check,
                       QObject* parent = nullptr);

    // Starts the job now when none runs, else queues it. True when it started now.
    bool submit(TranscriptionRequest request);
    // The running job stops at its next check; queued ones are dropped.
    void cancel();
    bool running() const { return current_.has_value(); }
    qsizetype queued() const { return waiting_.size(); }
    // Whether a job for this file runs or waits.
    bool holds(const QString& file_path) const;

signals:
    void job_started(const ambrel::TranscriptionRequest& request);
    // Of the running job, when its percent or its second of audio changes.
    void progress(const ambrel::JobProgress& progress);
    // A segment of the running job's text, as soon as it is heard.
    void text_heard(const QString& text);
    // Every job's end, a cancelled one's included; a queued job starts right after.
    void job_ended(const ambrel::TranscriptionReport& report);

private:
    struct RunningJob {
        quint64 id;
        std::shared_ptr<std::atomic_bool> abort;
        QString file_path;
    };

    void _start(TranscriptionRequest request);
    void _on_progress(quint64 job, const JobProgress& progress);
    void _on_text(quint64 job, const QString& text);
    void _on_ended(quint64 job, TranscriptionReport report);

    WhisperTranscriber* transcriber_;
    TaskRunner* runner_;
    std::function<bool()> shutdown_check_;
    std::optional<RunningJob> current_;
    QQueue<TranscriptionRequest> waiting_;
    QSet<quint64> cancelled_;
    quint64 next_id_ = 0;
};

}  // namespace ambrel
