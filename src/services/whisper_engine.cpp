/*
 * Makes a model ready, turns audio into 16 kHz samples and runs them through the recogniser that
 * fits the model, giving one transcript on the input's own timeline. transcribe_file() and
 * transcribe_pcm() both take lock_, load through _timed_ready_locked() and end in _run(), which
 * finds the speech, cuts long input into pieces and passes each to _hear(). The recogniser is
 * replaced only under lock_, while the status and model path have status_lock_ so that they can be
 * read during a run. detect_speech() uses a detector of its own under a third lock.
 */
#include "services/whisper_engine.h"

#include "audio/audio_format.h"
#include "audio/mono_16k_stream.h"
#include "native/parakeet_context.h"
#include "native/whisper_context.h"
#include "native/whisper_cpp_runtime.h"
#include "native/whisper_runtime_error.h"
#include "native/whisper_voice_detector.h"
#include "services/detector_model_check.h"
#include "services/parakeet_recogniser.h"
#include "services/piece_splitter.h"
#include "services/speech_only_audio.h"
#include "services/model_file_check.h"
#include "services/whisper_model_manager.h"
#include "services/whisper_recogniser.h"
#include "utils/log_categories.h"
#include "utils/system_error.h"

#include <QElapsedTimer>
#include <algorithm>
#include <exception>

namespace ambrel {

namespace {

// The stretches of `speech` within [begin, end), clipped to it and counted from `begin`.
QList<SampleSpan> spans_within(const QList<SampleSpan>& speech, qint64 begin, qint64 end)
{
    // For a piece from 16000 to 32000, a span of 12000 to 20000 is clipped to 16000 to 20000 and
    // stored as 0 to 4000. A span of 8000 to 16000 only touches the edge, gives from == to and is
    // left out.
    QList<SampleSpan> within;
    for (const SampleSpan& span : speech) {
        const qint64 from = std::max(span.begin, begin);
        const qint64 to = std::min(span.end, end);
        if (from < to)
            within << SampleSpan{from - begin, to - begin};
    }
    return within;
}

// Asked again after a failure to tell a stop from an error; a check that throws
// there counts as no stop, as it does inside the library.
bool stop_requested(const WhisperEngine::AbortCheck& abort_check)
{
    if (!abort_check)
        return false;
    try {
        return abort_check();
    } catch (...) {
        return false;
    }
}

// The abort check for the steps around the run, which never let its error out.
WhisperEngine::AbortCheck quiet(const WhisperEngine::AbortCheck& abort_check)
{
    if (!abort_check)
        return {};
    // Holds the caller's check by reference, so the wrapper must not outlive the call it was made
    // for.
    return [&abort_check] { return stop_requested(abort_check); };
}

}  // namespace

WhisperEngine::WhisperEngine(WhisperModelManager* model_manager, QObject* parent,
                             std::optional<QStringList> search_dirs)
    : QObject(parent),
      model_manager_(model_manager),
      runtime_(std::make_unique<WhisperCppRuntime>(std::move(search_dirs)))
{
}

WhisperEngine::~WhisperEngine()
{
    // Waits for a run that still holds the lock before the recogniser it uses is freed. The
    // detectors go afterwards as members, and runtime_, declared before them, outlives them.
    QMutexLocker locker(&lock_);
    recogniser_.reset();
}

WhisperRuntimeStatus WhisperEngine::status() const
{
    // Not lock_, which a transcription holds for its whole length: the status can be read
    // meanwhile.
    std::lock_guard guard(status_lock_);
    return status_;
}

std::optional<QString> WhisperEngine::model_path() const
{
    std::lock_guard guard(status_lock_);
    return model_path_;
}

void WhisperEngine::_set_status(WhisperRuntimeStatus status)
{
    {
        std::lock_guard guard(status_lock_);
        status_ = status;
    }
    // Emitted once the guard is gone, because a directly connected slot may call status() and
    // status_lock_ is not recursive. lock_ may still be held here, so such a slot must not call
    // ensure_ready() or release().
    emit status_changed(status);
}

Failure WhisperEngine::_fail(const QString& message)
{
    _set_status({WhisperRuntimeKind::Error, message});
    return Failure::error(message);
}

Outcome<QString> WhisperEngine::ensure_ready(const WhisperLoadOptions& options, const AbortCheck& abort_check)
{
    QMutexLocker locker(&lock_);
    return _ensure_ready_locked(options, abort_check);
}

Outcome<double> WhisperEngine::_timed_ready_locked(const WhisperLoadOptions& options, const AbortCheck& abort_check)
{
    QElapsedTimer step;
    step.start();
    // The aborted flag is carried over with the text, so that a stop while loading does not turn
    // into an error.
    if (Outcome<QString> ready = _ensure_ready_locked(options, abort_check); !ready)
        return Failure{ready.error(), ready.aborted()};
    return elapsed_ms(step);
}

Outcome<QString> WhisperEngine::_ensure_ready_locked(const WhisperLoadOptions& options,
                                                     const AbortCheck& abort_check)
{
    const std::optional<QString> path = model_manager_->ensure_model(options.preferred_model, quiet(abort_check));
    if (!path) {
        // An empty path does not say whether the install was stopped or failed, so the check is
        // asked again. Only a failure sets the error status.
        if (stop_requested(abort_check))
            return Failure::abort();
        return _fail(QStringLiteral("Model unavailable"));
    }
    // The path alone decides: a file replaced under the same name is not read again until
    // release() or a switch to another model. The status is set anew because an earlier failure
    // may have left it at Error.
    if (recogniser_ && model_path() == path) {
        _set_status({WhisperRuntimeKind::Ready, std::nullopt});
        return *path;
    }
    // whisper.cpp loads a model that ends early as a broken one, or crashes on it.
    // The model loaded so far stays.
    if (const std::optional<QString> broken = ModelFileCheck::check_before_loading(*path))
        return _fail(*broken);
    _set_status({WhisperRuntimeKind::Initializing, std::nullopt});

    // Recogniser and path go together, so model_path() does not go on naming a model that has left
    // memory. After a failed load neither remains, and the next call loads from the start.
    auto forget_context = [this] {
        recogniser_.reset();
        std::lock_guard guard(status_lock_);
        model_path_.reset();
    };
    try {
        qCDebug(lcWhisperEngine).noquote() << "Loading whisper.cpp context" << QStringLiteral("model=%1").arg(*path);
        // One model in memory at a time.
        forget_context();
        // The file's header says which recogniser reads it.
        if (ModelFileCheck::is_parakeet_model(*path))
            recogniser_ = std::make_unique<ParakeetRecogniser>(runtime_->create_parakeet_context(*path));
        else
            recogniser_ = std::make_unique<WhisperRecogniser>(runtime_->create_context(*path));
        {
            // Set only after the recogniser exists, so the path never names a model that is still
            // loading.
            std::lock_guard guard(status_lock_);
            model_path_ = path;
        }
        _set_status({WhisperRuntimeKind::Ready, std::nullopt});
        return *path;
    } catch (const WhisperRuntimeError& error) {
        qCCritical(lcWhisperEngine, "Failed to initialise whisper.cpp context: %s", error.what());
        forget_context();
        return _fail(error.message());
    } catch (const std::exception& error) {
        qCCritical(lcWhisperEngine).noquote() << "Failed to initialise whisper.cpp context\n" + exception_text(error);
        forget_context();
        return _fail(exception_text(error));
    }
}

void WhisperEngine::release()
{
    // Waits for a run in progress to end. The voice detectors stay loaded; only the recogniser
    // goes.
    QMutexLocker locker(&lock_);
    recogniser_.reset();
    {
        std::lock_guard guard(status_lock_);
        model_path_.reset();
    }
    _set_status({WhisperRuntimeKind::Idle, std::nullopt});
}

WhisperEngine::Result WhisperEngine::transcribe_file(const QString& audio_path, const WhisperLoadOptions& options,
                                                     const ProgressObserver& on_progress,
                                                     const SegmentObserver& on_segment,
                                                     const AbortCheck& abort_check)
{
    // Asked before waiting for lock_, so a job already stopped neither waits for another run nor
    // loads a model.
    if (abort_check && abort_check())
        return Failure::abort();
    QMutexLocker locker(&lock_);
    QElapsedTimer step;
    step.start();
    const Outcome<double> load_ms = _timed_ready_locked(options, abort_check);
    if (!load_ms)
        return Failure{load_ms.error(), load_ms.aborted()};

    // A reading error goes through _fail() and shows in the engine's status. The length check
    // below returns a plain failure instead, so a clip that is too short leaves the status at
    // Ready.
    std::vector<float> samples;
    try {
        samples = load_mono_16k(audio_path, quiet(abort_check));
    } catch (const AudioAbortedError&) {
        return Failure::abort();
    } catch (const std::exception& error) {
        qCCritical(lcWhisperEngine).noquote() << "Failed to load audio file for transcription\n" + exception_text(error);
        return _fail(exception_text(error));
    }
    // The library cannot detect the language of a clip this short and fails with a
    // bare code; say what is wrong instead.
    if (samples.size() < MIN_FILE_SAMPLES)
        return Failure::error(QStringLiteral("The audio is too short to transcribe."));
    // The timer covers loading and reading together: 2600 ms in all with 2100 ms of loading leaves
    // 500 ms of reading. It started after lock_ was taken, so waiting for another run is not
    // counted.
    const double read_ms = elapsed_ms(step) - *load_ms;
    Result result = _run(PcmView::of(samples), options, on_progress, on_segment, abort_check);
    if (result) {
        // Added here because _run() measures only the detection and the recogniser.
        result->times.load_ms = *load_ms;
        result->times.read_ms = read_ms;
    }
    return result;
}

WhisperEngine::Result WhisperEngine::transcribe_pcm(const PcmView& pcm, const WhisperLoadOptions& options,
                                                    const ProgressObserver& on_progress,
                                                    const SegmentObserver& on_segment,
                                                    const AbortCheck& abort_check,
                                                    const std::optional<QList<SampleSpan>>& speech)
{
    if (abort_check && abort_check())
        return Failure::abort();
    QMutexLocker locker(&lock_);
    const Outcome<double> load_ms = _timed_ready_locked(options, abort_check);
    if (!load_ms)
        return Failure{load_ms.error(), load_ms.aborted()};
    // Only empty input is refused here; the minimum length for files does not apply to samples
    // handed in.
    if (pcm.count == 0)
        return Failure::error(QStringLiteral("No audio samples"));

    // Holds the converted samples when a copy is needed. It must live until _run() returns, which
    // works on a view of them.
    std::vector<float> storage;
    Result result =
        _run(PcmView::of(pcm.contiguous_float32(storage)), options, on_progress, on_segment, abort_check, speech);
    if (result)
        result->times.load_ms = *load_ms;
    return result;
}

Outcome<QList<SampleSpan>> WhisperEngine::detect_speech(const PcmView& pcm, const WhisperLoadOptions& options)
{
    // lock_ is left alone, so this can run beside a transcription. Calls to this method wait for
    // one another, as they share one detector.
    std::lock_guard guard(live_detector_lock_);
    const Outcome<WhisperVoiceDetector*> detector = _detector(options, live_detector_);
    if (!detector)
        return Failure::error(detector.error());
    // A null detector is a success for _detector() and lets a transcription go on without
    // detection. Here the spans are the whole point, so it becomes an error.
    if (!*detector)
        return Failure::error(QStringLiteral("No voice detection model is installed."));
    // Errors are returned without _fail(), so trouble with live detection leaves the engine's
    // status as it is.
    try {
        return (*detector)->speech(pcm);
    } catch (const WhisperRuntimeError& error) {
        return Failure::error(error.message());
    }
}

HeardSpeech WhisperEngine::_hear(std::span<const float> samples, const std::optional<QList<SampleSpan>>& spoken,
                                 const WhisperLoadOptions& options, const std::function<void(int)>& progress,
                                 const AbortCheck& abort_check)
{
    // None means that everything is heard. An empty list does not get here, since _run() skips a
    // piece without speech.
    if (!spoken)
        return recogniser_->transcribe(samples, options, progress, abort_check);
    // The recogniser's times count along the extracted speech, not along `samples`. original_ms()
    // puts each segment and word back where it was spoken; without that, times would drift from
    // the audio as silence is left out.
    const SpeechOnlyAudio speech(samples, *spoken);
    HeardSpeech heard = recogniser_->transcribe(speech.samples(), options, progress, abort_check);
    for (ResultSegment& item : heard.segments) {
        item.start = speech.original_ms(item.start);
        item.end = speech.original_ms(item.end);
        for (ResultWord& word : item.words) {
            word.start = speech.original_ms(word.start);
            word.end = speech.original_ms(word.end);
        }
    }
    return heard;
}

WhisperEngine::Result WhisperEngine::_run(const PcmView& pcm, const WhisperLoadOptions& options,
                                          const ProgressObserver& on_progress, const SegmentObserver& on_segment,
                                          const AbortCheck& abort_check,
                                          const std::optional<QList<SampleSpan>>& speech_found)
{
    // Called with lock_ held, right after the model was made ready.
    if (abort_check && abort_check())
        return Failure::abort();

    // A fraction of the whole input: pieces of a long file report finer than a percent.
    std::function<void(double)> progress;
    if (on_progress) {
        progress = [&on_progress](double fraction) {
            // The observer gets 0 to 1 whatever was computed, and what it throws is logged and
            // dropped, so a progress display cannot end a transcription. on_segment has no such
            // wrapper: a std::exception from it ends the run in the handlers below.
            fraction = std::clamp(fraction, 0.0, 1.0);
            try {
                on_progress(fraction);
            } catch (const std::exception& error) {
                qCCritical(lcWhisperEngine).noquote() << "Progress callback raised an error\n" + exception_text(error);
            } catch (...) {
                qCCritical(lcWhisperEngine).noquote() << "Progress callback raised an error";
            }
        };
    }

    try {
        QElapsedTimer step;
        step.start();
        std::optional<QString> detection_off;
        WhisperVoiceDetector* detector = nullptr;
        // The run goes on without a detector when the option is off, when spans were handed in,
        // when no model is installed, or when the model cannot be used. Only the last leaves a
        // reason in detection_off.
        if (options.skip_silence && !speech_found) {
            const Outcome<WhisperVoiceDetector*> ready = _detector(options, detector_);
            if (ready)
                detector = *ready;
            else
                detection_off = ready.error();
        }
        std::vector<float> storage;
        const std::span<const float> samples = pcm.contiguous_float32(storage);
        // Three states matter from here on: none means no detection took place and all audio is
        // heard, an empty list means silence, and a filled one names the stretches to hear. A
        // detector that throws leaves this at none.
        std::optional<QList<SampleSpan>> found = speech_found;
        if (detector) {
            try {
                found = detector->speech(PcmView::of(samples));
            } catch (const WhisperRuntimeError& error) {
                detection_off = error.message();
            }
        }
        // Nobody spoke: nothing to transcribe, and nothing made up.
        if (found && found->isEmpty()) {
            // Silence is a success with empty text, no segments and a duration_ms of 0, so a
            // caller that needs the audio's length must take it from elsewhere, as
            // TranscriptionStep does.
            TranscriptionResult silent;
            silent.model_path = model_path();
            silent.times.detect_ms = elapsed_ms(step);
            return silent;
        }
        const double detect_ms = elapsed_ms(step);
        qCDebug(lcWhisperEngine).noquote() << "Starting transcription"
                                           << QStringLiteral("model=%1").arg(model_path().value_or(QString()))
                                           << QStringLiteral("speech only=%1").arg(found ? "yes" : "no");

        // A recogniser that encodes its whole input at once gets it in pieces cut at
        // pauses: its memory and its time per second grow with the length.
        const qint64 longest = recogniser_->longest_run();
        // A longest run of 0 or less counts as no limit, and the single end then makes the loop
        // run once over everything. The loop relies on ends that rise and finish at the sample
        // count, since each piece begins where the last one ended.
        const QList<qint64> ends = longest > 0 && qint64(samples.size()) > longest
                                       ? PieceSplitter::file_cuts(samples, found.value_or(QList<SampleSpan>()))
                                       : QList<qint64>{qint64(samples.size())};
        TranscriptionResult result;
        QStringList texts;
        qint64 begin = 0;
        for (const qint64 end : ends) {
            if (abort_check && abort_check())
                return Failure::abort();
            const std::span<const float> piece = samples.subspan(std::size_t(begin), std::size_t(end - begin));
            std::optional<QList<SampleSpan>> spoken;
            if (found)
                spoken = spans_within(*found, begin, end);
            std::function<void(int)> piece_progress;
            if (progress) {
                // Turns a piece's percent into a share of the whole input. For a piece from 480000
                // to 960000 in 1920000 samples, 50 percent gives (480000 + 240000) / 1920000 =
                // 0.375.
                piece_progress = [&progress, begin, end, total = double(samples.size())](int percent) {
                    progress((double(begin) + double(end - begin) * std::clamp(percent, 0, 100) / 100.0) / total);
                };
            }
            // A piece in which nobody speaks is not given to the recogniser, yet progress and
            // `begin` below still move past it.
            if (!spoken || !spoken->isEmpty()) {
                HeardSpeech heard = _hear(piece, spoken, options, piece_progress, abort_check);
                // Each piece is heard as if it began at 0, so its start is added back: 480000
                // samples are 30000 ms, and a segment at 1200 ms moves to 31200 ms.
                const qint64 begin_ms = begin / SAMPLES_PER_MS;
                for (ResultSegment item : heard.segments) {
                    // The id is the segment's index in the whole result, whatever the recogniser
                    // gave it. Id and times are final before on_segment sees the item.
                    item.id = int(result.segments.size());
                    item.start += begin_ms;
                    item.end += begin_ms;
                    for (ResultWord& word : item.words) {
                        word.start += begin_ms;
                        word.end += begin_ms;
                    }
                    result.duration_ms = std::max(result.duration_ms, item.end);
                    texts << item.text;
                    result.segments << item;
                    if (on_segment)
                        on_segment(item);
                }
                // The first piece to name a language settles it, and the same goes for the notice;
                // later pieces do not overwrite them.
                if (!result.language)
                    result.language = heard.language;
                if (!result.notice)
                    result.notice = heard.notice;
            }
            // Progress follows the pieces, whatever the recogniser said of the last.
            if (progress && ends.size() > 1)
                progress(double(end) / double(samples.size()));
            begin = end;
        }
        result.times.detect_ms = detect_ms;
        // Everything after detection counts here, the cutting and the observers' calls included:
        // 5000 ms in all with 400 ms of detection gives 4600 ms.
        result.times.library_ms = elapsed_ms(step) - detect_ms;
        result.text = texts.join(QLatin1Char(' ')).trimmed();
        result.model_path = model_path();
        result.detection_off = detection_off;
        return result;
    } catch (const WhisperRuntimeError& error) {
        // A run the caller stopped ends with a non-zero code too; that is no error.
        if (stop_requested(abort_check)) {
            qCInfo(lcWhisperEngine, "Transcription aborted: %s", error.what());
            return Failure::abort();
        }
        qCCritical(lcWhisperEngine, "Whisper runtime error: %s", error.what());
        return _fail(error.message());
    } catch (const std::exception& error) {
        qCCritical(lcWhisperEngine).noquote() << "Unhandled error during transcription\n" + exception_text(error);
        return _fail(exception_text(error));
    }
}

Outcome<WhisperVoiceDetector*> WhisperEngine::_detector(const WhisperLoadOptions& options, DetectorSlot& slot)
{
    // Called with the slot's lock held. Without a model there is nothing to say: the window
    // shows the switch off; a file that is there but unusable is worth a word.
    const std::optional<QString> path =
        options.detector_model ? options.detector_model : model_manager_->detector_model();
    if (!path)
        return static_cast<WhisperVoiceDetector*>(nullptr);
    // The library trusts the file: one cut short would have it read past its arrays.
    if (const std::optional<QString> problem = DetectorModelCheck::problem(*path))
        return Failure::error(*problem);
    if (!slot.detector || slot.path != *path) {
        // The old detector goes first, so the slot never holds two. The path is stored only after
        // a successful load, and a failed one leaves the detector null, so the next call tries
        // again.
        slot.detector.reset();
        try {
            slot.detector = std::make_unique<WhisperVoiceDetector>(*runtime_, *path);
            slot.path = *path;
        } catch (const WhisperRuntimeError& error) {
            return Failure::error(error.message());
        }
    }
    // The slot keeps ownership. The pointer is good only until the slot loads another model, so
    // callers hold the slot's lock for as long as they use it.
    return slot.detector.get();
}

}  // namespace ambrel
