#pragma once

#include "services/transcription_queue.h"
#include "view/progress_text.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>


namespace ambrel {

class ApplicationContext;
class StatusMessages;
class TaskRunner;
class WindowDialogs;

// The window's transcription jobs: imports and recordings go in, one runs at a
// time, and each one's start, progress and end are told to the user; a finished
// job's text is copied when the settings ask for it. Jobs submitted while others
// run form one batch: the error line gathers every job's errors and warnings until
// the next batch starts, and a batch with failures says how many.
class TranscriptionJobs : public QObject {
    Q_OBJECT
public:
    TranscriptionJobs(ApplicationContext* ctx, TaskRunner* runner, StatusMessages* messages, WindowDialogs* dialogs,
                      QObject* parent = nullptr);

    // Starts the job now, or queues it behind the running one and says so.
    void submit(const TranscriptionRequest& request);
    // Adds a line to the error line of the running batch, kept with its outcome.
    void add_warning(const QString& text);
    // Imports the files one after another; refused while recording.
    void import_files(const QStringList& paths);
    // Asks for the files to import, then imports them.
    void choose_and_import();
    // The user's cancel: the running job stops, queued ones are dropped.
    void cancel();
    bool running() const { return queue_->running(); }
    // The error line's text for a recording an earlier run left that could not be
    // transcribed; it names the file, which stays for the next start.
    static QString unfinished_failure(const QString& reason, const QString& file_path);
    // Whether a job for this file runs or waits.
    bool holds(const QString& file_path) const { return queue_->holds(file_path); }

signals:
    // A job started: show the progress block as it says.
    void progress_started(const ambrel::ProgressView& view);
    // The running job went further or heard more.
    void progress_changed(const ambrel::ProgressView& view);
    void progress_ended();
    // Whether a job runs may have changed.
    void busy_changed();
    // A job ended: finished, failed or cancelled.
    void job_ended(const ambrel::TranscriptionReport& report);

private:
    bool _refuse_while_recording();
    void _on_job_started(const TranscriptionRequest& request);
    void _on_progress(const JobProgress& progress);
    void _on_text_heard(const QString& text);
    ProgressView _progress_view() const;
    void _on_job_ended(TranscriptionReport report);
    // Copies the text when asked to and keeps its warnings; `say_so` shows the outcome.
    void _report_created(const TranscriptionReport& report, bool say_so);
    // Errors and warnings of one job, named by its file when the batch has several.
    void _add_problems(const TranscriptionRequest& request, const QStringList& problems);
    void _end_batch_if_done();
    // The error line's lines for a job that ended without an entry.
    static QStringList _failure_text(const TranscriptionReport& report);
    // The error line's text when the audio could not go to the recordings folder.
    static QString _keep_failure(const QString& error);
    // The model a job will really load, as its option names it.
    QString _model_label() const;
    // The history's entry with this id, if any.
    std::optional<TranscriptionEntry> _entry(const QString& id) const;

    ApplicationContext* ctx_;
    StatusMessages* messages_;
    WindowDialogs* dialogs_;
    TranscriptionQueue* queue_;

    struct Batch {
        int submitted = 0;
        int failed = 0;
        QStringList problems;  // the error line's lines
    };
    Batch batch_;
    // What the progress block shows of the running job.
    struct Shown {
        qint64 hint_ms = 0;
        QString model_label;
        JobProgress progress;
        QString heard;
    };
    Shown shown_;
    // The reasons already shown: voice detection off, a notice of the model's.
    QSet<QString> said_;
};

}  // namespace ambrel
