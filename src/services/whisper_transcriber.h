#pragma once

#include "records/transcription_entry.h"
#include "services/job_times.h"
#include "services/recordings_folder.h"
#include "services/whisper_engine.h"
#include "utils/outcome.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace ambrel {

class RecordingPieces;
class SettingsStore;
struct PreparedAudio;

// What a successful job hands back: the stored entry and what went wrong on the
// way without costing the transcript.
struct CreatedEntry {
    TranscriptionEntry entry;
    // The audio could not be kept in the recordings folder; entry.audio_path is
    // where it still is (the recording in the cache, or the user's own file).
    std::optional<QString> keep_error;
    // Set when the entry is added to the history: the history file could not be
    // written; the entry is in the store's memory and the next change writes it again.
    std::optional<QString> save_error;
    // Voice detection was on but could not run; the text covers the whole audio.
    std::optional<QString> detection_off;
    // The job's steps; the history write's is added when the entry is.
    JobTimes times;
};

// The job that turns one audio file into one history entry: transcription
// options from the settings, preparation of imports, the engine run and keeping
// the audio in the recordings folder. The entry it returns is the caller's to add
// to the history, on the history's own thread.
//
// Both entry points block until the job ends and run on a pool thread. A job
// ends with the entry, or with the failure's text (preparation, the engine or
// the file system), or as aborted when `abort_check` asked for it.
class WhisperTranscriber : public QObject {
    Q_OBJECT
public:
    // An entry's text when the recogniser heard nothing.
    static const QString NO_SPEECH_TEXT;

    WhisperTranscriber(WhisperEngine* engine, SettingsStore* settings_store, QString recordings_dir,
                       QString temp_dir, QObject* parent = nullptr);

    // A WAV file written by the recorder, already 16 kHz mono 16-bit; moved into
    // the recordings folder on success. The entry is dated `created_at` when given
    // (seconds since the epoch), else when the job ends. With `pieces` that
    // were transcribed while it was recorded, only what they left is transcribed now.
    Outcome<CreatedEntry> transcribe_recording(const QString& file_path, qint64 duration_ms,
                                               EntrySource source = EntrySource::Microphone,
                                               std::optional<double> created_at = std::nullopt,
                                               const WhisperEngine::ProgressObserver& on_progress = {},
                                               const WhisperEngine::SegmentObserver& on_segment = {},
                                               const WhisperEngine::AbortCheck& abort_check = {},
                                               std::shared_ptr<RecordingPieces> pieces = {});

    // A file chosen by the user, kept under `original_name` (or its own name);
    // the user's file is never moved or deleted.
    Outcome<CreatedEntry> transcribe_import(const QString& file_path, const std::optional<QString>& original_name = {},
                                            const WhisperEngine::ProgressObserver& on_progress = {},
                                            const WhisperEngine::SegmentObserver& on_segment = {},
                                            const WhisperEngine::AbortCheck& abort_check = {});

    // Moves a recording into the recordings folder without an entry; where it went.
    Outcome<QString> keep_audio(const QString& file_path) const;

private:
    struct Job;
    Outcome<CreatedEntry> _run(const Job& job, const PreparedAudio& prepared, const WhisperLoadOptions& options);
    Outcome<QString> _persist_audio(const Job& job, const PreparedAudio& prepared) const;
    // The pieces' result, or none when they cannot serve and the file is transcribed whole.
    std::optional<Outcome<TranscriptionResult>> _from_pieces(const Job& job, const QString& path,
                                                             const WhisperLoadOptions& options);
    WhisperLoadOptions _options() const;

    WhisperEngine* engine_;
    SettingsStore* settings_store_;
    RecordingsFolder recordings_;
    QString temp_dir_;
};

}  // namespace ambrel
