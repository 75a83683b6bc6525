#pragma once

#include "audio/audio_format.h"
#include "records/live_transcription_state.h"
#include "services/transcription_result.h"
#include "services/whisper_engine.h"
#include "services/whisper_load_options.h"
#include "catalogue/constants.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>
#include <deque>
#include <optional>

class QTimer;

namespace ambrel {

class TaskRunner;

// The live preview of a running recording: keeps the last LIVE_WINDOW_SECONDS of
// the recorder's PCM chunks and, every TICK_INTERVAL_MS while no earlier pass is
// running, transcribes a copy of that window on the thread pool. Each result
// replaces the tentative text. When the recording is transcribed in pieces as it
// goes, the finished pieces' text leads, and passes hear only the unfinished piece.
//
// Everything but the pass runs on the GUI thread. The tick timer is the child
// named "live_preview_tick".
class LiveTranscriptionService : public QObject {
    Q_OBJECT
public:
    static constexpr int TICK_INTERVAL_MS = 1500;
    static constexpr qsizetype WINDOW_BYTES = qsizetype{LIVE_WINDOW_SECONDS} * SAMPLE_RATE * CHANNELS * BYTES_PER_SAMPLE;

    // Passes hand their audio to the engine in memory. `abort_check` goes to every
    // pass's engine call, so the owner can end a running pass early (at shutdown);
    // passes report no progress or segments.
    explicit LiveTranscriptionService(WhisperEngine* engine, QObject* parent = nullptr,
                                      WhisperEngine::AbortCheck abort_check = {});

    // Kept for the passes submitted from now on; a running pass keeps its copy.
    void configure(const WhisperLoadOptions& options);
    LiveTranscriptionState state() const { return state_; }

    // Without options: nothing. Otherwise drops the buffered audio, shows an empty
    // "running" preview and (re)starts the ticks. A pass submitted before this call
    // is stale: its outcome is dropped when it arrives.
    void start();
    // Stops the ticks. Without `preserve_text` the window is emptied and the state
    // becomes "idle"; with it nothing else changes and a running pass is still applied.
    void stop(bool preserve_text = false);
    // 16 kHz mono 16-bit little-endian PCM; accepted in every state. The oldest
    // whole chunks go once the window exceeds WINDOW_BYTES.
    void on_chunk(const QByteArray& chunk);
    // The recording's pieces so far are transcribed into `text`; the unfinished one
    // begins at sample `unfinished_begin` of the recording. A pass that heard
    // audio of a finished piece is dropped when it arrives.
    void show_finished(const QString& text, qint64 unfinished_begin);

signals:
    void state_changed(const ambrel::LiveTranscriptionState& state);

private:
    void _tick();
    // One pass, on a pool thread. Static: it shares only the engine with the
    // service, so a pass outliving the service touches nothing of it.
    static std::optional<TranscriptionResult> _transcribe_snapshot(WhisperEngine* engine, const QByteArray& audio,
                                                                   const WhisperLoadOptions& options,
                                                                   const WhisperEngine::AbortCheck& abort_check);
    void _on_pass_finished(std::optional<TranscriptionResult> result, quint64 session, quint64 pieces);
    void _on_pass_failed(const QString& message, quint64 session);
    void _set_state(LiveTranscriptionState state);
    void _clear_buffer();

    WhisperEngine* engine_;
    WhisperEngine::AbortCheck abort_check_;
    TaskRunner* runner_;
    QTimer* tick_timer_;
    std::optional<WhisperLoadOptions> options_;
    LiveTranscriptionState state_;
    bool pass_running_ = false;
    // Counts start() calls; a pass remembers the one it was submitted in.
    quint64 session_ = 0;
    QString finished_text_;
    quint64 pieces_shown_ = 0;  // counts show_finished() calls, as session_ does start()

    QMutex buffer_mutex_;  // guards buffer_, total_bytes_ and received_samples_
    std::deque<QByteArray> buffer_;
    qsizetype total_bytes_ = 0;
    qint64 received_samples_ = 0;  // since start(): where the buffer ends in the recording
};

}  // namespace ambrel
