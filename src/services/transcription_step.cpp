/*
 * Takes one audio file from its path to a finished transcript in a single blocking call. run()
 * first prepares the file unless a recorder wrote it, then tries the pieces heard during the
 * recording through _from_pieces(), and hands the whole file to the engine when those give no
 * answer. The step itself keeps nothing from one run to the next; the converted copy's lifetime
 * travels with the returned value.
 */
#include "services/transcription_step.h"

#include "audio/mono_16k_stream.h"
#include "audio/sound_file.h"
#include "services/audio_file_preparer.h"
#include "services/recording_pieces.h"
#include "utils/system_error.h"

#include <QElapsedTimer>
#include <exception>
#include <utility>
#include <vector>

namespace ambrel {

TranscriptionStep::TranscriptionStep(WhisperEngine* engine, QString temp_dir)
    : engine_(engine), temp_dir_(std::move(temp_dir))
{
}

Outcome<TranscribedAudio> TranscriptionStep::run(const Audio& audio, const WhisperLoadOptions& options,
                                                 const Observer& observer,
                                                 const WhisperEngine::AbortCheck& abort_check) const
{
    TranscribedAudio done;
    PreparedAudio prepared{audio.path, audio.duration_ms, {}};
    if (!audio.recorded) {
        try {
            // A stop also ends a conversion that is still running.
            prepared = ensure_whisper_compatible_audio(audio.path, temp_dir_, abort_check);
        } catch (const AudioAbortedError&) {
            return Failure::abort();
        } catch (const std::exception& error) {
            return Failure::error(exception_text(error));
        }
        if (prepared.cleanup) {
            done.converted = true;
            // A null pointer with a deleter still owns something: cleanup runs once, when the last
            // copy is dropped, also on the early returns below. Test `converted` rather than this
            // pointer, which compares equal to null even while it holds a cleanup.
            done.remove_converted = std::shared_ptr<void>(nullptr, [cleanup = prepared.cleanup](void*) { cleanup(); });
        }
    }
    done.prepared_path = prepared.path;
    if (abort_check && abort_check())
        return Failure::abort();
    if (observer.length) {
        const std::optional<qint64> length = prepared.duration_ms ? prepared.duration_ms : audio.duration_ms;
        if (length && *length > 0)
            observer.length(*length);
    }

    // Empty means the engine runs the whole file. A filled one is final even when it holds a
    // failure, so a stop is not followed by a second run.
    std::optional<WhisperEngine::Result> pieced;
    if (audio.pieces)
        pieced = _from_pieces(*audio.pieces, prepared.path, options, observer.progress, observer.segment,
                              abort_check);
    WhisperEngine::Result result =
        pieced ? std::move(*pieced)
               : engine_->transcribe_file(prepared.path, options, observer.progress, observer.segment, abort_check);
    if (!result)
        return result.aborted() ? Failure::abort() : Failure::error(result.error());

    // Absent and 0 are both passed over: with none, 0 and 8200 the duration becomes 8200 ms.
    for (const std::optional<qint64>& candidate :
         {prepared.duration_ms, audio.duration_ms, std::optional<qint64>(result->duration_ms)}) {
        if (candidate && *candidate != 0) {
            done.duration_ms = *candidate;
            break;
        }
    }
    done.result = std::move(*result);
    return done;
}

std::optional<WhisperEngine::Result> TranscriptionStep::_from_pieces(
    RecordingPieces& pieces, const QString& path, const WhisperLoadOptions& options,
    const WhisperEngine::ProgressObserver& on_progress, const WhisperEngine::SegmentObserver& on_segment,
    const WhisperEngine::AbortCheck& abort_check) const
{
    QElapsedTimer step;
    step.start();
    std::vector<float> samples;
    try {
        samples = load_mono_16k(path, [&abort_check] { return abort_check && abort_check(); });
    } catch (const AudioAbortedError&) {
        return WhisperEngine::Result(Failure::abort());
    } catch (const std::exception&) {
        return std::nullopt;  // the whole file's run reads it again and says why it cannot
    }
    const double read_ms = elapsed_ms(step);
    std::optional<WhisperEngine::Result> result = pieces.finish(samples, options, on_progress, abort_check);
    // finish() takes no segment observer, so the segments are told here in one go.
    if (result && *result) {
        (*result)->times.read_ms = read_ms;
        if (on_segment)
            for (const ResultSegment& segment : (*result)->segments)
                on_segment(segment);
    }
    return result;
}

}  // namespace ambrel
