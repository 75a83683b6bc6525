#pragma once

#include "records/transcription_entry.h"
#include "services/job_times.h"

#include <QMetaType>
#include <QString>
#include <future>
#include <memory>
#include <optional>

namespace ambrel {

class RecordingPieces;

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
    // A history entry's kept audio transcribed again: the entry's id. Its audio
    // stays where it is, and the result replaces the entry's text.
    QString again_for;
    // The model to use instead of the settings' choice.
    std::optional<QString> model_name;
};

// How far a running job is, as its thread last told it.
struct JobProgress {
    double fraction = 0;   // of the audio, 0…1
    qint64 length_ms = 0;  // the audio's length; 0 while unknown
};

// What a successful job hands back: the entry for the history and what went wrong
// on the way without costing the transcript.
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
    // What the model could not do as the settings asked (a language it does not know).
    std::optional<QString> notice;
    // The job's steps; the history write's is added when the entry is.
    JobTimes times;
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

}  // namespace ambrel

Q_DECLARE_METATYPE(ambrel::TranscriptionReport)
