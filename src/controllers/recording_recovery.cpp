/*
 * Finds recordings that an earlier run left unfinished in the cache folder and submits them for
 * transcription. start() does this at once if a model can be picked; otherwise
 * _on_models_changed() does it when one appears. tried_ is shared by all passes, so a path is
 * submitted or reported once in the life of this object.
 */
#include "controllers/recording_recovery.h"

#include "context/application_context.h"
#include "controllers/transcription_jobs.h"
#include "services/audio_recorder.h"
#include "services/unfinished_recordings.h"
#include "services/whisper_model_manager.h"
#include "stores/settings_store.h"
#include "stores/transcript_store.h"

#include <QFileInfo>
#include <QSet>
#include "view/model_options.h"

namespace ambrel {

// Connected from the beginning, but until start() has run a change of models only updates
// had_model_.
RecordingRecovery::RecordingRecovery(ApplicationContext* ctx, TranscriptionJobs* jobs, QObject* parent)
    : QObject(parent), ctx_(ctx), jobs_(jobs)
{
    connect(ctx_->model_manager, &WhisperModelManager::models_changed, this, &RecordingRecovery::_on_models_changed);
}

void RecordingRecovery::start()
{
    started_ = true;
    had_model_ = _model_available();
    if (had_model_)
        _recover();
}

void RecordingRecovery::_on_models_changed()
{
    const bool had = had_model_;
    had_model_ = _model_available();
    // Acts only on the step from no model to some model. Going from one model to two does nothing;
    // losing the last and gaining one runs another pass, in which tried_ leaves out what was
    // handled before.
    if (started_ && had_model_ && !had)
        _recover();
}

bool RecordingRecovery::_model_available() const
{
    // pick() may fall back to another model than the preferred one, and that counts as available
    // too.
    return ctx_->model_manager->pick(preferred_model_name(ctx_->settings_store->state())).has_value();
}

void RecordingRecovery::_recover()
{
    // A recording whose audio could not be moved out of the cache is an entry's audio
    // there under the recorder's name: finished, not unfinished.
    QSet<QString> entry_audio;
    // Paths are compared as plain strings below, so each is made absolute first.
    for (const TranscriptionEntry& entry : ctx_->transcript_store->entries())
        if (!entry.audio_path.isEmpty())
            entry_audio.insert(QFileInfo(entry.audio_path).absoluteFilePath());
    const UnfinishedRecordings::Found found =
        UnfinishedRecordings::find(ctx_->paths.temp_dir, [this, &entry_audio](const QString& path) {
            // Leaves out paths handled by an earlier pass, audio that belongs to an entry, the
            // file the recorder is writing now, and files a job still holds. Without the last two,
            // a recording in use could be submitted a second time.
            return tried_.contains(path) || entry_audio.contains(path) || ctx_->recorder->writes(path)
                   || jobs_->holds(path);
        });
    for (const UnfinishedRecording& recording : found.recordings) {
        tried_.insert(recording.path);
        TranscriptionRequest request;
        request.source = EntrySource::Microphone;
        request.file_path = recording.path;
        request.duration_ms = recording.duration_ms;
        request.recovered = true;
        // Milliseconds become seconds with the fraction kept: 1700000000500 gives 1700000000.5.
        // The entry is thus dated by when the recording started, not by when it was recovered.
        request.created_at = double(recording.started_ms) / 1000.0;
        jobs_->submit(request);
    }
    for (const auto& [path, reason] : found.broken) {
        // Broken files are remembered as well, so a later pass does not repeat the warning.
        tried_.insert(path);
        jobs_->add_warning(TranscriptionJobs::unfinished_failure(reason, path));
    }
}

}  // namespace ambrel
