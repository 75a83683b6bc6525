#pragma once

#include "records/whisper_runtime_status.h"
#include "native/pcm_view.h"
#include "native/whisper_voice_detector.h"
#include "services/transcription_result.h"
#include "services/whisper_load_options.h"
#include "utils/outcome.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace ambrel {

class Recogniser;
struct HeardSpeech;
class WhisperCppRuntime;
class WhisperModelManager;

// Owns the loaded speech runtime and at most one model context, and turns audio
// into TranscriptionResults. Every operation returns its value or why there is
// none (an error's text, or "aborted" when the caller's abort check stopped it);
// failures also set the "error" status for the window, aborts leave it alone.
class WhisperEngine : public QObject {
    Q_OBJECT
public:
    // 10 ms at 16 kHz, the recogniser's smallest step: a file shorter than that has
    // no language to detect and gives no transcript.
    static constexpr std::size_t MIN_FILE_SAMPLES = 160;
    using ProgressObserver = std::function<void(double)>;
    using SegmentObserver = std::function<void(const ResultSegment&)>;
    using AbortCheck = std::function<bool()>;
    using Result = Outcome<TranscriptionResult>;

    // Loads the runtime from the default search directories (or `search_dirs`);
    // throws WhisperRuntimeError when no usable libraries are found.
    explicit WhisperEngine(WhisperModelManager* model_manager, QObject* parent = nullptr,
                           std::optional<QStringList> search_dirs = std::nullopt);
    ~WhisperEngine() override;

    WhisperRuntimeStatus status() const;
    std::optional<QString> model_path() const;
    WhisperCppRuntime& runtime() const { return *runtime_; }

    // The path of the loaded model, or why none is loaded. `abort_check` may stop
    // the install of a shipped model.
    Outcome<QString> ensure_ready(const WhisperLoadOptions& options, const AbortCheck& abort_check = {});
    void release();

    // `abort_check` is asked before preparing, between blocks of reading the file,
    // during a model install and repeatedly inside the library during the run.
    Result transcribe_file(const QString& audio_path, const WhisperLoadOptions& options,
                           const ProgressObserver& on_progress = {}, const SegmentObserver& on_segment = {},
                           const AbortCheck& abort_check = {});

    // Mono samples at 16 kHz in [-1, 1]; copied only when not contiguous float32.
    // `speech`, when given, is where someone speaks in them, found earlier: the
    // detector is not run again, whatever the options say.
    Result transcribe_pcm(const PcmView& pcm, const WhisperLoadOptions& options,
                          const ProgressObserver& on_progress = {}, const SegmentObserver& on_segment = {},
                          const AbortCheck& abort_check = {},
                          const std::optional<QList<SampleSpan>>& speech = std::nullopt);

    // The stretches of speech in `pcm`, with a detector of its own so that it runs
    // beside a transcription: for a recording that is still going on. Fails when
    // the options' detector model is missing or unusable.
    Outcome<QList<SampleSpan>> detect_speech(const PcmView& pcm, const WhisperLoadOptions& options);

signals:
    void status_changed(const ambrel::WhisperRuntimeStatus& status);

private:
    void _set_status(WhisperRuntimeStatus status);
    Failure _fail(const QString& message);
    // The steps of ensure_ready, with lock_ already held.
    Outcome<QString> _ensure_ready_locked(const WhisperLoadOptions& options, const AbortCheck& abort_check);
    // The same, taking how long the model took to be ready (in ms), for a job's times.
    Outcome<double> _timed_ready_locked(const WhisperLoadOptions& options, const AbortCheck& abort_check);
    struct DetectorSlot {
        std::unique_ptr<WhisperVoiceDetector> detector;
        QString path;
    };
    // The voice detector loaded in `slot` for these options; null without a
    // detector model, a failure (worth telling) when its file or the library cannot serve.
    Outcome<WhisperVoiceDetector*> _detector(const WhisperLoadOptions& options, DetectorSlot& slot);
    // One recogniser run over `samples`, only their `spoken` stretches when given,
    // its times on the samples' own timeline.
    HeardSpeech _hear(std::span<const float> samples, const std::optional<QList<SampleSpan>>& spoken,
                      const WhisperLoadOptions& options, const std::function<void(int)>& progress,
                      const AbortCheck& abort_check);
    Result _run(const PcmView& pcm, const WhisperLoadOptions& options, const ProgressObserver& on_progress,
                const SegmentObserver& on_segment, const AbortCheck& abort_check,
                const std::optional<QList<SampleSpan>>& speech = std::nullopt);

    WhisperModelManager* model_manager_;
    std::unique_ptr<WhisperCppRuntime> runtime_;
    std::unique_ptr<Recogniser> recogniser_;  // the loaded model's
    DetectorSlot detector_;  // for whole files, under lock_
    DetectorSlot live_detector_;  // for recordings still going on, under live_detector_lock_
    std::mutex live_detector_lock_;
    std::optional<QString> model_path_;
    // Held for model preparation and for a whole run with its segment read, so the
    // one context never runs twice at once nor is replaced mid-run.
    mutable QMutex lock_;
    mutable std::mutex status_lock_;
    WhisperRuntimeStatus status_;
};

}  // namespace ambrel
