#pragma once

#include "services/transcription_result.h"
#include "services/whisper_engine.h"
#include "services/whisper_load_options.h"
#include "utils/outcome.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace ambrel {

class RecordingPieces;

// What one audio file became. Holds the converted copy, when there is one, until
// the last holder lets go: the caller may keep it before it goes.
struct TranscribedAudio {
    TranscriptionResult result;
    // The file's measured length: the prepared file's header, else the recorder's
    // figure, else the recogniser's last segment end.
    qint64 duration_ms = 0;
    // What was transcribed: the audio itself, or a 16 kHz mono WAV made from it.
    QString prepared_path;
    bool converted = false;
    std::shared_ptr<void> remove_converted;
};

// One audio file through the recogniser, the same for the window's jobs and the
// command line: prepared (anything but a recorder's own WAV is converted when the
// recogniser cannot read it), its speech found when the options ask, and
// transcribed, whole or from the pieces heard while it was recorded. Keeping the
// audio and writing the result are the caller's. Blocking; for a pool thread.
class TranscriptionStep {
public:
    struct Audio {
        QString path;
        // The recorder wrote it as the recogniser reads it: no preparation.
        bool recorded = false;
        std::optional<qint64> duration_ms;  // the recorder's measured length
        // A recording's pieces transcribed while it went on.
        std::shared_ptr<RecordingPieces> pieces;
    };

    // What a run tells as it goes, on its own thread; any of them may be empty.
    struct Observer {
        WhisperEngine::ProgressObserver progress;  // 0…1 of the audio
        WhisperEngine::SegmentObserver segment;    // each segment once heard, on the audio's timeline
        std::function<void(qint64)> length;        // the audio's length in ms, once prepared, when known
    };

    TranscriptionStep(WhisperEngine* engine, QString temp_dir);

    // Ends with the result, the failure's text, or aborted when `abort_check` asked.
    Outcome<TranscribedAudio> run(const Audio& audio, const WhisperLoadOptions& options,
                                  const Observer& observer = {},
                                  const WhisperEngine::AbortCheck& abort_check = {}) const;

private:
    // The pieces' result, or none when they cannot serve and the file is transcribed whole.
    std::optional<WhisperEngine::Result> _from_pieces(RecordingPieces& pieces, const QString& path,
                                                      const WhisperLoadOptions& options,
                                                      const WhisperEngine::ProgressObserver& on_progress,
                                                      const WhisperEngine::SegmentObserver& on_segment,
                                                      const WhisperEngine::AbortCheck& abort_check) const;

    WhisperEngine* engine_;
    QString temp_dir_;
};

}  // namespace ambrel
