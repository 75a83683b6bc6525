/*
 * Takes a request down one of three routes (a repeat for an existing entry, an import, a
 * recording), each of which packs its inputs into a Job and ends in _run(). There the
 * transcription step produces the text, the audio is kept where the job asks for it, and the
 * history entry is built from both. Failures and aborts travel back as an Outcome, which run()
 * unpacks into the report together with the timings.
 */
#include "services/whisper_transcriber.h"

#include "services/import_source.h"
#include "services/unfinished_recordings.h"
#include "stores/settings_store.h"
#include "stores/transcript_store.h"
#include "utils/clock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <utility>

namespace ambrel {

// The inputs of one _run() call. The observer and abort check are references to the caller's
// arguments, so a Job must not outlive the call that built it.
struct WhisperTranscriber::Job {
    QString file_path;
    EntrySource source;
    std::optional<qint64> duration_ms;  // the recorder's measured length
    std::optional<QString> original_name;
    std::optional<double> created_at;
    const TranscriptionStep::Observer& observer;
    const WhisperEngine::AbortCheck& abort_check;
    std::shared_ptr<RecordingPieces> pieces = {};
    // False when the audio is already where the history keeps it.
    bool keep = true;

    bool is_import() const { return source == EntrySource::Import; }
};

namespace {

// The form in which an entry stores its path: on Windows "C:/a/b.wav" becomes "C:\a\b.wav",
// elsewhere it stays as it is.
QString path_text(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

}  // namespace

const QString WhisperTranscriber::NO_SPEECH_TEXT = QStringLiteral("(no speech detected)");

// Members are initialised in the order the header declares them: step_ gets its copy of temp_dir
// first, and temp_dir_ takes the string last. Declared the other way round, step_ would be handed
// a moved-from string.
WhisperTranscriber::WhisperTranscriber(WhisperEngine* engine, SettingsStore* settings_store, QString recordings_dir,
                                       QString temp_dir, QObject* parent)
    : QObject(parent),
      step_(engine, temp_dir),
      settings_store_(settings_store),
      recordings_(std::move(recordings_dir)),
      temp_dir_(std::move(temp_dir))
{
}

WhisperLoadOptions WhisperTranscriber::_options() const
{
    return load_options_for(settings_store_->snapshot());
}

TranscriptionReport WhisperTranscriber::run(const TranscriptionRequest& request,
                                            const TranscriptionStep::Observer& observer,
                                            const WhisperEngine::AbortCheck& abort_check,
                                            const std::atomic_bool& cancelled)
{
    TranscriptionReport report;
    report.request = request;
    double written_ms = 0;
    // Only a starting value; each branch below assigns the real outcome.
    Outcome<CreatedEntry> outcome = Failure::abort();
    if (!request.again_for.isEmpty()) {
        WhisperLoadOptions options = _options();
        if (request.model_name) {
            // The model is swapped in a copy of the settings, leaving the store alone, and the
            // options are worked out again from it. Translation depends on the model: with the
            // setting on, a chosen model that cannot translate still gets translate = false.
            SettingsState chosen = settings_store_->snapshot();
            chosen.preferred_model_name = *request.model_name;
            options = load_options_for(chosen);
        }
        // The final false is `keep`: the audio stays where it is and the new entry points at the
        // same file.
        const Job job{request.file_path, request.source, std::nullopt, std::nullopt, std::nullopt,
                      observer,          abort_check,    {},           false};
        outcome = _run(job, {request.file_path, false, std::nullopt, {}}, options);
    } else if (request.source == EntrySource::Import) {
        outcome = transcribe_import(request.file_path, QFileInfo(request.file_path).fileName(), observer,
                                    abort_check);
    } else {
        // The recorder's writer may still be draining its queue; the file is read only once complete.
        if (request.written.valid()) {
            QElapsedTimer waited;
            waited.start();
            // Blocks until the writer is done. Its error goes into the report without ending the
            // job, so transcription is still attempted.
            report.recording_error = request.written.get();
            written_ms = elapsed_ms(waited);
        }
        // A mark that cannot be written costs a warning, not the recovery.
        if (request.recovered && !UnfinishedRecordings::begin_attempt(request.file_path))
            qWarning("Could not mark the recovery of %s as running", qPrintable(request.file_path));
        // Runs when this block is left, so after keep_audio() below, and also on an exception. A
        // crash skips it, which leaves the mark in place.
        const auto attempt_ended = qScopeGuard([&request] {
            if (request.recovered)
                UnfinishedRecordings::end_attempt(request.file_path);
        });
        outcome = transcribe_recording(request.file_path, request.duration_ms, request.source, request.created_at,
                                       observer, abort_check, request.pieces);
        // Cancelled, the recording is kept without an entry: never offered again as
        // unfinished, never deleted. At quit it stays behind for the next start.
        if (outcome.aborted() && cancelled.load()) {
            if (const Outcome<QString> kept = keep_audio(request.file_path); !kept)
                report.keep_error = kept.error();
        }
    }
    if (outcome) {
        // Copied before the next line moves the outcome's contents away.
        report.times = outcome->times;
        report.created = std::move(*outcome);
    } else if (outcome.aborted()) {
        report.aborted = true;
    } else {
        report.error = outcome.error();
    }
    // Set last, because the assignment of the outcome's times above replaces the whole struct.
    report.times.written_ms = written_ms;
    return report;
}

Outcome<CreatedEntry> WhisperTranscriber::transcribe_recording(const QString& file_path, qint64 duration_ms,
                                                               EntrySource source,
                                                               std::optional<double> created_at,
                                                               const TranscriptionStep::Observer& observer,
                                                               const WhisperEngine::AbortCheck& abort_check,
                                                               std::shared_ptr<RecordingPieces> pieces)
{
    const Job job{file_path, source,      duration_ms,       std::nullopt, created_at,
                  observer,  abort_check, std::move(pieces), true};
    // Reads job.pieces, since the parameter was moved into the job and is empty by now.
    return _run(job, {file_path, true, duration_ms, job.pieces}, _options());
}

Outcome<CreatedEntry> WhisperTranscriber::transcribe_import(const QString& file_path,
                                                            const std::optional<QString>& original_name,
                                                            const TranscriptionStep::Observer& observer,
                                                            const WhisperEngine::AbortCheck& abort_check)
{
    // The job carries the user's path, which names the kept file, while the audio itself is read
    // from source->path().
    const Job job{file_path, EntrySource::Import, std::nullopt, original_name, std::nullopt, observer, abort_check,
                  {},        true};
    // Opened once, here: a pipe or a device would block the job, the queue behind it
    // and quitting, and a name can be swapped for one after any check.
    Outcome<ImportSource> source = ImportSource::open(file_path, temp_dir_);
    if (!source)
        return Failure::error(source.error());
    // Taken now: a change made during a long conversion is for the next job.
    return _run(job, {source->path(), false, std::nullopt, {}}, _options());
}

Outcome<CreatedEntry> WhisperTranscriber::_run(const Job& job, const TranscriptionStep::Audio& audio,
                                               const WhisperLoadOptions& options)
{
    // A job stopped before its turn ends here without starting the step. The check is tested first
    // because calling an empty std::function throws.
    if (job.abort_check && job.abort_check())
        return Failure::abort();
    // The converted copy, when there is one, goes with `transcribed`; the user's file never.
    Outcome<TranscribedAudio> transcribed =
        step_.run(audio, options, job.observer, job.abort_check);
    if (!transcribed)
        return transcribed.aborted() ? Failure::abort() : Failure::error(transcribed.error());
    // A reference into `transcribed`, which therefore has to live until the entry is built.
    const TranscriptionResult& result = transcribed->result;

    // Keeping the audio: a failure here costs the kept copy, never the transcript.
    QElapsedTimer step;
    step.start();
    std::optional<QString> keep_error;
    // The user's or recorder's own file stands unless keeping succeeds, so an entry whose audio
    // could not be kept still points at the file that was transcribed.
    QString audio_path = job.file_path;
    if (!job.keep) {
        // Already kept.
    } else if (const Outcome<QString> kept = _persist_audio(job, *transcribed)) {
        audio_path = *kept;
    } else {
        keep_error = kept.error();
    }

    CreatedEntry created;
    TranscriptionEntry& entry = created.entry;
    entry.id = TranscriptStore::new_entry_id();
    entry.created_at = job.created_at.value_or(now_seconds());
    entry.source = job.source;
    entry.text = result.text.trimmed();
    // Text of nothing but white space counts as silence too, since it is trimmed first.
    if (entry.text.isEmpty()) {
        entry.text = NO_SPEECH_TEXT;
    }
    entry.duration_ms = transcribed->duration_ms;
    entry.model = result.model_path;
    entry.audio_path = path_text(audio_path);
    for (const ResultSegment& segment : result.segments) {
        TranscriptionSegment kept{segment.id, segment.text, segment.start, segment.end, segment.confidence, {}, std::nullopt, {}};
        for (const ResultWord& word : segment.words)
            kept.words.append({word.text, word.start, word.end, word.probability});
        entry.segments.append(kept);
    }
    entry.state = EntryState::Active;
    created.keep_error = keep_error;
    created.detection_off = result.detection_off;
    created.notice = result.notice;
    created.times = result.times;
    // Must follow the copy of result.times, which would overwrite it. The span covers keeping the
    // audio and building the entry.
    created.times.keep_ms = elapsed_ms(step);

    // Clears a recording that is still at its old path after being kept elsewhere. With a
    // keep_error that file may be the only copy, and with equal paths it is the kept one, so
    // neither is removed; an import's file belongs to the user.
    if (!job.is_import() && !keep_error && audio_path != job.file_path && QFile::exists(job.file_path)) {
        QFile::remove(job.file_path);
    }
    return created;
}

Outcome<QString> WhisperTranscriber::keep_audio(const QString& file_path) const
{
    return recordings_.keep(file_path, QFileInfo(file_path).fileName(), RecordingsFolder::Keep::Move);
}

Outcome<QString> WhisperTranscriber::_persist_audio(const Job& job, const TranscribedAudio& transcribed) const
{
    // An import without a name of its own is kept under the user's file name, never
    // under the temporary name of its converted copy.
    QString name = job.original_name && !job.original_name->isEmpty() ? *job.original_name
                                                                      : QFileInfo(job.file_path).fileName();
    // A converted import holds WAV data; a name that says otherwise misleads other programs.
    if (job.is_import() && transcribed.converted) {
        // Recordings skip this and keep their file name unchanged.
        name = RecordingsFolder::with_wav_suffix(name);
    }
    // What is kept is the prepared file, so a converted import is stored as its WAV copy. Imports
    // are copied because an unconverted one may be the user's own file, which a move would take
    // away.
    return recordings_.keep(transcribed.prepared_path, name,
                            job.is_import() ? RecordingsFolder::Keep::Copy : RecordingsFolder::Keep::Move);
}

}  // namespace ambrel
