#pragma once

#include "records/transcription_entry.h"
#include "services/transcription_job.h"
#include "view/transcript_view_plan.h"

#include <QObject>
#include <QString>
#include <optional>

class QMediaPlayer;

namespace ambrel {

class ApplicationContext;
class StatusMessages;
class TranscriptionJobs;
class WindowDialogs;

// The transcript view's behaviour: which entry is open, the kept audio playing
// through Qt Multimedia, corrections into the history, and a second run with
// another model. It follows the history: an entry changed elsewhere shows anew, one
// deleted closes the view.
class TranscriptController : public QObject {
    Q_OBJECT
public:
    TranscriptController(ApplicationContext* ctx, TranscriptionJobs* jobs, StatusMessages* messages,
                         WindowDialogs* dialogs, QObject* parent = nullptr);
    ~TranscriptController() override;

    // Opens the entry with this id; nothing when there is none.
    void open(const QString& id);
    void close();
    bool is_open() const { return entry_.has_value(); }

    void toggle_play();
    // Plays from the position: a click on a word means "let me hear this".
    void seek(qint64 position_ms);
    // Moves the position and keeps playing or pausing, as a player's keys and bar do.
    void move_to(qint64 position_ms);
    void set_speed(double speed);
    void correct(int segment, const QString& text);
    void undo(int segment);
    // Asks first: the entry's text and corrections give way to the new run's.
    void transcribe_again(const QString& model_name);

    PlaybackState playback() const;

signals:
    void opened(const ambrel::TranscriptPageState& state);
    void entry_changed(const ambrel::TranscriptPageState& state);
    void playback_changed(const ambrel::PlaybackState& playback);
    void closed();

private:
    TranscriptPageState _state() const;
    void _on_history_changed(const QList<TranscriptionEntry>& entries);
    void _on_job_ended(const TranscriptionReport& report);
    void _save(const std::optional<TranscriptionEntry>& changed);
    void _emit_playback();
    QMediaPlayer* _player();

    ApplicationContext* ctx_;
    TranscriptionJobs* jobs_;
    StatusMessages* messages_;
    WindowDialogs* dialogs_;
    QMediaPlayer* player_ = nullptr;
    std::optional<TranscriptionEntry> entry_;
    QString error_;
    // The open entry's second run, as the view says it.
    QString again_note_;
    bool again_running_ = false;
};

}  // namespace ambrel
