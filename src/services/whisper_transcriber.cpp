#include "services/whisper_transcriber.h"

#include "audio/mono_16k_stream.h"
#include "audio/sound_file.h"
#include "services/audio_file_preparer.h"
#include "services/import_source.h"
#include "services/prepared_audio.h"
#include "services/recording_pieces.h"
#include "stores/settings_store.h"
#include "stores/transcript_store.h"
#include "utils/clock.h"
#include "utils/system_error.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <exception>
#include <utility>

namespace ambrel {

struct WhisperTranscriber::Job {
    QString file_path;
    EntrySource source;
    std::optional<qint64> duration_ms;  // the recorder's measured length
    std::optional<QString> original_name;
    std::optional<double> created_at;
    const WhisperEngine::ProgressObserver& on_progress;
    const WhisperEngine::SegmentObserver& on_segment;
    const WhisperEngine::AbortCheck& abort_check;
    std::shared_ptr<RecordingPieces> pieces = {};

    bool is_import() const { return source == EntrySource::Import; }
};

namespace {

QString path_text(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

}  // namespace

const QString WhisperTranscriber::NO_SPEECH_TEXT = QStringLiteral("(no speech detected)");

WhisperTranscriber::WhisperTranscriber(WhisperEngine* engine, SettingsStore* settings_store, QString recordings_dir,
                                       QString temp_dir, QObject* parent)
    : QObject(parent),
      engine_(engine),
      settings_store_(settings_store),
      recordings_(std::move(recordings_dir)),
      temp_dir_(std::move(temp_dir))
{
}

WhisperLoadOptions WhisperTranscriber::_options() const
{
    return load_options_for(settings_store_->snapshot());
}

Outcome<CreatedEntry> WhisperTranscriber::transcribe_recording(const QString& file_path, qint64 duration_ms,
                                                               EntrySource source,
                                                               std::optional<double> created_at,
                                                               const WhisperEngine::ProgressObserver& on_progress,
                                                               const WhisperEngine::SegmentObserver& on_segment,
                                                               const WhisperEngine::AbortCheck& abort_check,
                                                               std::shared_ptr<RecordingPieces> pieces)
{
    const Job job{file_path,   source,     duration_ms, std::nullopt,         created_at,
                  on_progress, on_segment, abort_check, std::move(pieces)};
    return _run(job, PreparedAudio{file_path, duration_ms, {}}, _options());
}

Outcome<CreatedEntry> WhisperTranscriber::transcribe_import(const QString& file_path,
                                                            const std::optional<QString>& original_name,
                                                            const WhisperEngine::ProgressObserver& on_progress,
                                                            const WhisperEngine::SegmentObserver& on_segment,
                                                            const WhisperEngine::AbortCheck& abort_check)
{
    const Job job{file_path, EntrySource::Import, std::nullopt, original_name, std::nullopt, on_progress, on_segment,
                  abort_check};
    // Opened once, here: a pipe or a device would block the job, the queue behind it
    // and quitting, and a name can be swapped for one after any check.
    Outcome<ImportSource> source = ImportSource::open(file_path, temp_dir_);
    if (!source)
        return Failure::error(source.error());
    // Taken now: a change made during a long conversion is for the next job.
    const WhisperLoadOptions options = _options();
    PreparedAudio prepared;
    try {
        // A stop also ends a conversion that is still running.
        prepared = ensure_whisper_compatible_audio(source->path(), temp_dir_, abort_check);
    } catch (const AudioAbortedError&) {
        return Failure::abort();
    } catch (const std::exception& error) {
        return Failure::error(exception_text(error));
    }
    // The temporary prepared file goes in every outcome; the user's file never.
    auto cleanup = qScopeGuard([&] {
        if (prepared.cleanup) {
            prepared.cleanup();
        }
    });
    return _run(job, prepared, options);
}

Outcome<CreatedEntry> WhisperTranscriber::_run(const Job& job, const PreparedAudio& prepared,
                                               const WhisperLoadOptions& options)
{
    if (job.abort_check && job.abort_check()) {
        return Failure::abort();
    }
    std::optional<Outcome<TranscriptionResult>> pieced;
    if (job.pieces)
        pieced = _from_pieces(job, prepared.path, options);
    Outcome<TranscriptionResult> result =
        pieced ? std::move(*pieced)
               : engine_->transcribe_file(prepared.path, options, job.on_progress, job.on_segment, job.abort_check);
    if (!result) {
        return result.aborted() ? Failure::abort() : Failure::error(result.error());
    }

    qint64 duration_ms = 0;
    for (const std::optional<qint64>& candidate :
         {prepared.duration_ms, job.duration_ms, std::optional<qint64>(result->duration_ms)}) {
        if (candidate && *candidate != 0) {
            duration_ms = *candidate;
            break;
        }
    }

    // Keeping the audio: a failure here costs the kept copy, never the transcript.
    QElapsedTimer step;
    step.start();
    std::optional<QString> keep_error;
    QString audio_path = job.file_path;
    if (const Outcome<QString> kept = _persist_audio(job, prepared)) {
        audio_path = *kept;
    } else {
        keep_error = kept.error();
    }

    CreatedEntry created;
    TranscriptionEntry& entry = created.entry;
    entry.id = TranscriptStore::new_entry_id();
    entry.created_at = job.created_at.value_or(now_seconds());
    entry.source = job.source;
    entry.text = result->text.trimmed();
    if (entry.text.isEmpty()) {
        entry.text = NO_SPEECH_TEXT;
    }
    entry.duration_ms = duration_ms;
    entry.model = result->model_path;
    entry.audio_path = path_text(audio_path);
    for (const ResultSegment& segment : result->segments) {
        entry.segments.append({segment.id, segment.text, segment.start, segment.end, segment.confidence});
    }
    entry.state = EntryState::Active;
    created.keep_error = keep_error;
    created.detection_off = result->detection_off;
    created.times = result->times;
    created.times.keep_ms = elapsed_ms(step);

    if (!job.is_import() && !keep_error && audio_path != job.file_path && QFile::exists(job.file_path)) {
        QFile::remove(job.file_path);
    }
    return created;
}

std::optional<Outcome<TranscriptionResult>> WhisperTranscriber::_from_pieces(const Job& job, const QString& path,
                                                                             const WhisperLoadOptions& options)
{
    QElapsedTimer step;
    step.start();
    std::vector<float> samples;
    try {
        samples = load_mono_16k(path, [&job] { return job.abort_check && job.abort_check(); });
    } catch (const AudioAbortedError&) {
        return Outcome<TranscriptionResult>(Failure::abort());
    } catch (const std::exception&) {
        return std::nullopt;  // the whole file's run reads it again and says why it cannot
    }
    const double read_ms = elapsed_ms(step);
    std::optional<Outcome<TranscriptionResult>> result =
        job.pieces->finish(samples, options, job.on_progress, job.abort_check);
    if (result && *result) {
        (*result)->times.read_ms = read_ms;
        if (job.on_segment)
            for (const ResultSegment& segment : (*result)->segments)
                job.on_segment(segment);
    }
    return result;
}

Outcome<QString> WhisperTranscriber::keep_audio(const QString& file_path) const
{
    return recordings_.keep(file_path, QFileInfo(file_path).fileName(), RecordingsFolder::Keep::Move);
}

Outcome<QString> WhisperTranscriber::_persist_audio(const Job& job, const PreparedAudio& prepared) const
{
    // An import without a name of its own is kept under the user's file name, never
    // under the temporary name of its converted copy.
    QString name = job.original_name && !job.original_name->isEmpty() ? *job.original_name
                                                                      : QFileInfo(job.file_path).fileName();
    // A converted import holds WAV data; a name that says otherwise misleads other programs.
    if (job.is_import() && prepared.cleanup) {
        name = RecordingsFolder::with_wav_suffix(name);
    }
    return recordings_.keep(prepared.path, name,
                            job.is_import() ? RecordingsFolder::Keep::Copy : RecordingsFolder::Keep::Move);
}

}  // namespace ambrel
