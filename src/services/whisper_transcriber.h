#pragma once

#include "records/transcription_entry.h"
#include "services/recordings_folder.h"
#include "services/transcription_job.h"
#include "services/transcription_step.h"
#include "services/whisper_engine.h"
#include "utils/outcome.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

namespace ambrel {

class RecordingPieces;
class SettingsStore;

// The job that turns one audio file into one history entry: transcription
// options from the settings, the transcription step, and keeping the audio in the
// recordings folder. The entry it returns is the caller's to add to the history,
// on the history's own thread.
//
// Every entry point blocks until the job ends and runs on a pool thread. A job
// ends with the entry, or with the failure's text (preparation, the engine or
// the file system), or as aborted when `abort_check` asked for it.
class WhisperTranscriber : public QObject {
    Q_OBJECT
public:
    // An entry's text when the recogniser heard nothing.
    static const QString NO_SPEECH_TEXT;

    WhisperTranscriber(WhisperEngine* engine, SettingsStore* settings_store, QString recordings_dir,
                       QString temp_dir, QObject* parent = nullptr);

    // The whole job for a request, an import or a recording: a recording is read
    // once the recorder has written it, and kept without an entry when the user's
    // own stop (`cancelled`) ended it. A recovery marks itself while it runs, so that
    // one that takes Ambrel down is not tried again at every start.
    TranscriptionReport run(const TranscriptionRequest& request, const TranscriptionStep::Observer& observer,
                            const WhisperEngine::AbortCheck& abort_check, const std::atomic_bool& cancelled);

    // A WAV file written by the recorder, already 16 kHz mono 16-bit; moved into
    // the recordings folder on success. The entry is dated `created_at` when given
    // (seconds since the epoch), else when the job ends. With `pieces` that
    // were transcribed while it was recorded, only what they left is transcribed now.
    Outcome<CreatedEntry> transcribe_recording(const QString& file_path, qint64 duration_ms,
                                               EntrySource source = EntrySource::Microphone,
                                               std::optional<double> created_at = std::nullopt,
                                               const TranscriptionStep::Observer& observer = {},
                                               const WhisperEngine::AbortCheck& abort_check = {},
                                               std::shared_ptr<RecordingPieces> pieces = {});

    // A file chosen by the user, kept under `original_name` (or its own name);
    // the user's file is never moved or deleted.
    Outcome<CreatedEntry> transcribe_import(const QString& file_path, const std::optional<QString>& original_name = {},
                                            const TranscriptionStep::Observer& observer = {},
                                            const WhisperEngine::AbortCheck& abort_check = {});

    // Moves a recording into the recordings folder without an entry; where it went.
    Outcome<QString> keep_audio(const QString& file_path) const;

private:
    struct Job;
    Outcome<CreatedEntry> _run(const Job& job, const TranscriptionStep::Audio& audio,
                               const WhisperLoadOptions& options);
    Outcome<QString> _persist_audio(const Job& job, const TranscribedAudio& transcribed) const;
    WhisperLoadOptions _options() const;

    TranscriptionStep step_;
    SettingsStore* settings_store_;
    RecordingsFolder recordings_;
    QString temp_dir_;
};

}  // namespace ambrel
