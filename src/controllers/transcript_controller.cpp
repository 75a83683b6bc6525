/*
 * Keeps a copy of one open history entry and drives a media player, corrections and repeat
 * transcriptions for it. open() fills entry_, and the other actions do nothing while it is empty.
 * Corrections are not applied to the copy: they go to the store, whose change signal leads back to
 * _on_history_changed(), which updates entry_ and tells the view. A second run takes a similar
 * path through the jobs, with _on_job_ended() turning its report into the note shown. Player
 * signals all end in _emit_playback(), which sends a full snapshot each time.
 */
#include "controllers/transcript_controller.h"

#include "context/application_context.h"
#include "controllers/status_messages.h"
#include "controllers/transcription_jobs.h"
#include "controllers/window_dialogs.h"
#include "records/entry_correction.h"
#include "services/whisper_model_manager.h"
#include "stores/transcript_store.h"
#include "view/model_options.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

namespace ambrel {

TranscriptController::TranscriptController(ApplicationContext* ctx, TranscriptionJobs* jobs, StatusMessages* messages,
                                           WindowDialogs* dialogs, QObject* parent)
    : QObject(parent),
      ctx_(ctx),
      jobs_(jobs),
      messages_(messages),
      dialogs_(dialogs)
{
    connect(ctx_->transcript_store, &TranscriptStore::changed, this, &TranscriptController::_on_history_changed);
    connect(jobs_, &TranscriptionJobs::job_ended, this, &TranscriptController::_on_job_ended);
}

TranscriptController::~TranscriptController() = default;

QMediaPlayer* TranscriptController::_player()
{
    // Made at the first open: the media backend is slow to start and most runs never play.
    if (player_)
        return player_;
    player_ = new QMediaPlayer(this);
    // A Qt 6 player is silent without an audio output; as the player's child it is deleted along
    // with it.
    player_->setAudioOutput(new QAudioOutput(player_));
    connect(player_, &QMediaPlayer::positionChanged, this, &TranscriptController::_emit_playback);
    connect(player_, &QMediaPlayer::durationChanged, this, &TranscriptController::_emit_playback);
    connect(player_, &QMediaPlayer::playbackStateChanged, this, &TranscriptController::_emit_playback);
    connect(player_, &QMediaPlayer::playbackRateChanged, this, &TranscriptController::_emit_playback);
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& text) {
        // Kept in a field because playback() reports it with every snapshot until open() clears
        // it.
        error_ = QStringLiteral("The audio cannot be played: %1").arg(text);
        _emit_playback();
    });
    return player_;
}

void TranscriptController::open(const QString& id)
{
    for (const TranscriptionEntry& entry : ctx_->transcript_store->entries()) {
        if (entry.id != id)
            continue;
        // Creates the player before entry_ is set. The other methods test only entry_ and then use
        // player_ unchecked, so an open entry must imply a player.
        _player()->stop();
        error_.clear();
        again_note_.clear();
        // Asked of the jobs because the flag belongs to the open entry only: a run started before
        // the view was closed or moved to another entry is found again here.
        again_running_ = jobs_->holds(entry.audio_path);
        entry_ = entry;
        const TranscriptPageState state = _state();
        // An empty source drops the previous entry's audio when this one has no file to play.
        player_->setSource(state.audio_available ? QUrl::fromLocalFile(entry.audio_path) : QUrl());
        emit opened(state);
        _emit_playback();
        return;
    }
}

void TranscriptController::close()
{
    if (!entry_)
        return;
    player_->stop();
    player_->setSource(QUrl());
    // Emptied before the signal, so a receiver that asks is_open() already gets false.
    entry_.reset();
    emit closed();
}

void TranscriptController::toggle_play()
{
    if (!entry_)
        return;
    if (player_->playbackState() == QMediaPlayer::PlayingState)
        player_->pause();
    else
        player_->play();
}

void TranscriptController::seek(qint64 position_ms)
{
    if (!entry_)
        return;
    // The position is set first, so that paused audio starts from there and not from its old
    // place.
    move_to(position_ms);
    if (player_->playbackState() != QMediaPlayer::PlayingState)
        player_->play();
}

void TranscriptController::move_to(qint64 position_ms)
{
    // Jumping back past the beginning lands on it: a target of -2000 becomes 0.
    if (entry_)
        player_->setPosition(std::max<qint64>(position_ms, 0));
}

void TranscriptController::set_speed(double speed)
{
    if (entry_)
        player_->setPlaybackRate(speed);
}

void TranscriptController::correct(int segment, const QString& text)
{
    if (entry_)
        _save(corrected(*entry_, segment, text));
}

void TranscriptController::undo(int segment)
{
    if (entry_)
        _save(uncorrected(*entry_, segment));
}

void TranscriptController::_save(const std::optional<TranscriptionEntry>& changed)
{
    // Absent means the correction or undo changed nothing, so neither message appears.
    if (!changed)
        return;
    // The view shows it when the history says it changed.
    if (const std::optional<QString> error = ctx_->transcript_store->update_entry(*changed))
        messages_->set_error(QStringLiteral("Could not save the history: %1").arg(*error));
    else
        messages_->show(QStringLiteral("Correction saved."));
}

void TranscriptController::transcribe_again(const QString& model_name)
{
    if (!entry_ || model_name.isEmpty())
        return;
    const QString label = model_label_for(model_name);
    // Mentions corrections only when the entry has some, so the question names exactly what will
    // be lost.
    const QString corrections = is_corrected(*entry_) ? QStringLiteral(" and your corrections") : QString();
    if (!dialogs_->ask(QStringLiteral("Transcribe again"),
                       QStringLiteral("Transcribe this recording again with the %1 model? Its text%2 will be "
                                      "replaced by the new one.")
                           .arg(label, corrections)))
        return;
    TranscriptionRequest request;
    request.source = entry_->source;
    request.file_path = entry_->audio_path;
    request.duration_ms = entry_->duration_ms;
    // Ties the run to this entry; _on_job_ended() matches reports by it.
    request.again_for = entry_->id;
    request.model_name = model_name;
    // Flag and note are set before submit(), so an end reported during that call would not be
    // overwritten by them.
    again_running_ = true;
    again_note_ = QStringLiteral("Transcribing again with the %1 model\u2026").arg(label);
    emit entry_changed(_state());
    jobs_->submit(request);
}

void TranscriptController::_on_job_ended(const TranscriptionReport& report)
{
    // Another entry may have been opened while the job ran; its view must not get this note.
    if (!entry_ || report.request.again_for != entry_->id)
        return;
    again_running_ = false;
    // A created entry counts as success before the other flags are looked at; what is neither
    // created, cancelled nor aborted is reported as a failure with its error.
    if (report.created)
        again_note_ = QStringLiteral("Transcribed again with the %1 model.")
                          .arg(model_label_for(report.request.model_name.value_or(QString())));
    else if (report.cancelled || report.aborted)
        again_note_ = QStringLiteral("Transcribing again was cancelled.");
    else
        again_note_ = QStringLiteral("Transcribing again failed: %1").arg(report.error);
    emit entry_changed(_state());
}

PlaybackState TranscriptController::playback() const
{
    // Can be asked before the first open(), when no player exists; the answer is then a default
    // state.
    if (!player_)
        return {};
    return {player_->position(), player_->duration(), player_->playbackState() == QMediaPlayer::PlayingState,
            player_->playbackRate(), error_};
}

void TranscriptController::_emit_playback()
{
    // Signals that reach this after close() are dropped.
    if (entry_)
        emit playback_changed(playback());
}

TranscriptPageState TranscriptController::_state() const
{
    // Callers must have an open entry, as entry_ is read without a check.
    TranscriptPageState state;
    state.entry = *entry_;
    // Looked up on disk each time, so a file deleted since the last state shows as unavailable.
    state.audio_available = !entry_->audio_path.isEmpty() && QFileInfo(entry_->audio_path).isFile();
    for (const WhisperModelInfo& model : ctx_->model_manager->available_models())
        state.models.append({model.name, model_label_for(model.name)});
    state.again_note = again_note_;
    state.again_running = again_running_;
    return state;
}

void TranscriptController::_on_history_changed(const QList<TranscriptionEntry>& entries)
{
    if (!entry_)
        return;
    for (const TranscriptionEntry& entry : entries) {
        if (entry.id != entry_->id)
            continue;
        // The signal carries the whole history, so the comparison keeps changes to other entries
        // from redrawing this view.
        if (entry != *entry_) {
            entry_ = entry;
            emit entry_changed(_state());
        }
        return;
    }
    // Reached only when no entry in the list has the open id.
    close();
}

}  // namespace ambrel
