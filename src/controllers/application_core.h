#pragma once

#include "controllers/dictation_desktop.h"
#include "controllers/window_dialogs.h"

#include <QObject>
#include <QStringList>
#include <memory>

namespace ambrel {

class ApplicationContext;
class DictationController;
class HistoryController;
class ModelSwitcher;
class RecordingController;
class RecordingRecovery;
class StatusMessages;
class TaskRunner;
class TranscriptController;
class TranscriptionJobs;

// The application without its window: the controllers, built once and wired to one
// another, and what the command line, the tray and a later start ask of them. The
// window is a view of it; dictation and the toggle work the same without one.
class ApplicationCore : public QObject {
    Q_OBJECT
public:
    static constexpr int AUTO_START_DELAY_MS = 800;

    // What the application is doing, for the tray.
    enum class Activity { Idle, Recording, Transcribing };

    // `dialogs` answers the modal dialogs. `desktop` gives dictation its key and its
    // typing; without them, no key and the clipboard.
    ApplicationCore(ApplicationContext* ctx, std::unique_ptr<WindowDialogs> dialogs, DictationDesktop desktop = {},
                    QObject* parent = nullptr);
    ~ApplicationCore() override;

    ApplicationContext* context() const { return ctx_; }
    StatusMessages* messages() const { return messages_; }
    TranscriptionJobs* jobs() const { return jobs_; }
    RecordingController* recording() const { return recording_; }
    ModelSwitcher* models() const { return models_; }
    HistoryController* history() const { return history_; }
    TranscriptController* transcript() const { return transcript_; }
    DictationController* dictation() const { return dictation_; }

    // Imports the files one after another, as if chosen in the import dialog.
    void import_files(const QStringList& paths);
    // Transcribes the recordings earlier runs left unfinished, now or once a model
    // is there. For the one process that owns the cache folder's recordings.
    void recover_unfinished_recordings();
    // Loads the chosen model in the background, so that the first recording does not
    // wait for it; for after the first paint.
    void preload_model();
    // Asks the sound server in the background whether the computer's sound can be
    // recorded; the answer comes as computer_sound_checked().
    void check_computer_sound();
    // Starts dictation, or stops the running one (the tray, `ambrel --toggle-dictation`).
    void toggle_dictation();
    bool is_transcribing() const;
    Activity activity() const;

signals:
    // The activity or dictation changed.
    void activity_changed();
    // Why the computer's sound cannot be recorded here, or empty.
    void computer_sound_checked(const QString& problem);

private:
    ApplicationContext* ctx_;
    std::unique_ptr<WindowDialogs> dialogs_;
    TaskRunner* runner_;
    StatusMessages* messages_;
    TranscriptionJobs* jobs_;
    RecordingController* recording_;
    ModelSwitcher* models_;
    HistoryController* history_;
    TranscriptController* transcript_;
    RecordingRecovery* recovery_;
    DictationDesktop desktop_;
    DictationController* dictation_;
};

}  // namespace ambrel
