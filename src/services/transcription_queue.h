#pragma once

#include "records/transcription_entry.h"
#include "services/whisper_transcriber.h"

#include <QMetaType>
#include <QObject>
#include <QQueue>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace ambrel {

class RecordingPieces;
class TaskRunner;
class WorkerSignals;

// One audio file to transcribe into the history.
struct TranscriptionRequest {
    EntrySource source = EntrySource::Import;
    QString file_path;
    qint64 duration_ms = 0;  // a recording's measured length; 0 when unknown
    // A recording's file is complete once this is ready (it holds the writer's error, if any).
    std::shared_future<std::optional<QString>> written;
    // A recording an earlier run left unfinished; its entry is dated from when it
    // started (created_at, seconds since the epoch) rather than from the job's end.
    bool recovered = false;
    std::optional<double> created_at;
    // A microphone recording's pieces transcribed while it went on.
    std::shared_ptr<RecordingPieces> pieces;
};

// How one job ended.
struct TranscriptionReport {
    TranscriptionRequest request;
    std::optional<CreatedEntry> created;
    QString error;             // no entry, not aborted: why
    bool aborted = false;      // stopped at a check of its abort flag
    bool cancelled = false;    // the user cancelled it; it no longer counts as running
    std::optional<QString> recording_error;  // part of the recording could not be written
    // A cancelled recording's audio is kept without an entry; why that failed.
    std::optional<QString> keep_error;
    // The job's steps; those of the engine and the history only with an entry.
    JobTimes times;
};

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
    // Of the running job, 0…100.
    void progress(int percent);
    // Every job's end, a cancelled one's included; a queued job starts right after.
    void job_ended(const ambrel::TranscriptionReport& report);

private:
    struct RunningJob {
        quint64 id;
        std::shared_ptr<std::atomic_bool> abort;
        QString file_path;
    };

    void _start(TranscriptionRequest request);
    void _on_progress(quint64 job, int percent);
    void _on_ended(quint64 job, TranscriptionReport report);
    // On a pool thread; `reporter` carries progress back to this object's thread.
    // `cancelled` is the user's own stop, as opposed to the application quitting.
    static TranscriptionReport _run(WhisperTranscriber* transcriber, const TranscriptionRequest& request,
                                    const WhisperEngine::ProgressObserver& on_progress,
                                    const WhisperEngine::AbortCheck& abort_check, const std::atomic_bool& cancelled,
                                    double handover_ms);

    WhisperTranscriber* transcriber_;
    TaskRunner* runner_;
    std::function<bool()> shutdown_check_;
    std::optional<RunningJob> current_;
    QQueue<TranscriptionRequest> waiting_;
    QSet<quint64> cancelled_;
    quint64 next_id_ = 0;
};

}  // namespace ambrel

Q_DECLARE_METATYPE(ambrel::TranscriptionReport)
