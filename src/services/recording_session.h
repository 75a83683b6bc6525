#pragma once

#include "audio/silence_detector.h"
#include "records/settings_state.h"
#include "services/stopped_recording.h"
#include "services/transcription_job.h"
#include "services/whisper_engine.h"
#include "services/whisper_load_options.h"
#include "utils/outcome.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace ambrel {

class AudioRecorder;
class LiveTranscriptionService;
class RecordingPieces;
class WorkerSignals;

// One recording while it runs, and everything that listens to its
// sound: the silence that may end it, the pieces transcribed as it goes and the
// live preview's feed. Starting one starts the recorder; stopping it stops the
// recorder and hands over the recording's job, its pieces with it.
class RecordingSession : public QObject {
    Q_OBJECT
public:
    struct Services {
        AudioRecorder* recorder;
        LiveTranscriptionService* live_preview;
        WhisperEngine* engine;
        WhisperEngine::AbortCheck shutdown_check;
    };
    struct Options {
        AudioSource source = AudioSource::Microphone;
        // With voice detection on (`skip_silence`), the recording is transcribed in
        // pieces while it goes on.
        WhisperLoadOptions load{};
        bool live_preview = false;
        // Quiet this long (at least SilenceDetector::MIN_SILENCE_MS) is reported.
        std::optional<int> stop_after_silence_seconds;
    };

    // The running session, or why the recorder did not start.
    static Outcome<std::unique_ptr<RecordingSession>> start(const Services& services, const Options& options);
    // Unstopped, the pieces are dropped; the recorder is left as it is.
    ~RecordingSession() override;

    const QString& file_path() const { return file_path_; }
    // From the next chunk on; none stops listening for silence.
    void set_stop_after_silence(std::optional<int> seconds);

    // Stops the recorder; the recording's job, or the recorder's refusal.
    Outcome<TranscriptionRequest> stop();
    // The recorder stopped by itself: the job for what it captured.
    TranscriptionRequest take_interrupted(const StoppedRecording& recording);
    // Stops the recorder and deletes the recording.
    void discard();

    // A microphone recording's job without pieces.
    static TranscriptionRequest request_for(const StoppedRecording& recording);

signals:
    // The quiet lasted as long as set; the owner decides whether to stop.
    void silence_heard();

private:
    RecordingSession(const Services& services, const Options& options, QString file_path);
    void _on_chunk(const QByteArray& chunk);
    // No more chunks, preview passes or piece news; the preview's last text stays.
    void _close();
    TranscriptionRequest _hand_over(const StoppedRecording& recording);

    AudioRecorder* recorder_;
    LiveTranscriptionService* live_preview_;
    const QString file_path_;
    const bool previewing_;
    std::optional<int> silence_seconds_;
    SilenceDetector silence_;
    std::shared_ptr<RecordingPieces> pieces_;
    // Brings the pieces' news from the pool to this thread, its handover named for
    // ThreadSanitizer, which cannot see Qt's queue.
    WorkerSignals* news_ = nullptr;
    bool closed_ = false;
};

}  // namespace ambrel
