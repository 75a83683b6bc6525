#pragma once

#include "services/transcription_queue.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

namespace ambrel {

class ApplicationContext;
class StatusMessages;
class TaskRunner;
class WindowDialogs;

// The window's transcription jobs: imports and recordings go in, one runs at a
// time, and each one's start, progress and end are told to the user; a finished
// job's text is copied when the settings ask for it.
class TranscriptionJobs : public QObject {
    Q_OBJECT
public:
    // `dialog_parent` is only handed to `dialogs`.
    TranscriptionJobs(ApplicationContext* ctx, TaskRunner* runner, StatusMessages* messages, WindowDialogs* dialogs,
                      QWidget* dialog_parent, QObject* parent = nullptr);

    // Starts the job now, or queues it behind the running one and says so.
    void submit(const TranscriptionRequest& request);
    // Imports the files one after another; refused while recording.
    void import_files(const QStringList& paths);
    // Asks for the files to import, then imports them.
    void choose_and_import();
    // The user's cancel: the running job stops, queued ones are dropped.
    void cancel();
    bool running() const { return queue_->running(); }

signals:
    // A job started: show the progress block with this caption.
    void progress_started(const QString& caption);
    void progress_changed(int percent);
    void progress_ended();
    // Whether a job runs may have changed.
    void busy_changed();

private:
    bool _refuse_while_recording();
    void _on_job_started(const TranscriptionRequest& request);
    void _on_job_ended(const TranscriptionReport& report);
    void _report_created(const TranscriptionReport& report);
    // The model a job will really load, as its option names it.
    QString _model_label() const;

    ApplicationContext* ctx_;
    StatusMessages* messages_;
    WindowDialogs* dialogs_;
    QWidget* dialog_parent_;
    TranscriptionQueue* queue_;
};

}  // namespace ambrel
