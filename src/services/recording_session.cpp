/*
 * Feeds the recorder's chunks to the live preview, the piecewise transcription and the silence
 * detector, in that order, until the session closes. stop() and take_interrupted() both end in
 * _hand_over(), which closes the session and moves its pieces into the job's request; discard()
 * and the destructor cancel pieces still held here. pieces_ is null without skip_silence and after
 * a handover. closed_ is set once and never cleared.
 */
#include "services/recording_session.h"

#include "services/audio_recorder.h"
#include "services/live_transcription_service.h"
#include "services/recording_pieces.h"
#include "utils/worker_signals.h"

#include <utility>

namespace ambrel {

Outcome<std::unique_ptr<RecordingSession>> RecordingSession::start(const Services& services, const Options& options)
{
    Outcome<QString> started = services.recorder->start_recording(options.source);
    if (!started)
        return Failure::error(started.error());
    return std::unique_ptr<RecordingSession>(new RecordingSession(services, options, *started));
}

RecordingSession::RecordingSession(const Services& services, const Options& options, QString file_path)
    : recorder_(services.recorder),
      live_preview_(services.live_preview),
      file_path_(std::move(file_path)),
      previewing_(options.live_preview),
      silence_seconds_(options.stop_after_silence_seconds)
{
    connect(recorder_, &AudioRecorder::chunk_ready, this, &RecordingSession::_on_chunk);
    if (previewing_)
        live_preview_->start();
    if (!options.load.skip_silence)
        return;
    // Told on a pool thread; the preview lives on this one. Closing stops the news
    // before this object goes, and its posted calls go with it.
    news_ = new WorkerSignals(this);
    pieces_ = std::make_shared<RecordingPieces>(
        services.engine, options.load, services.shutdown_check, [this, news = news_](const QString& text, qint64 begin) {
            news->post([this, text, begin] {
                if (!closed_)
                    live_preview_->show_finished(text, begin);
            });
        });
}

RecordingSession::~RecordingSession()
{
    if (pieces_)
        pieces_->cancel();
    _close();
}

void RecordingSession::set_stop_after_silence(std::optional<int> seconds)
{
    // A change from 5 to 10 seconds keeps the detector's state; only none resets it.
    if (!seconds)
        silence_.reset();
    silence_seconds_ = seconds;
}

void RecordingSession::_on_chunk(const QByteArray& chunk)
{
    if (closed_)
        return;
    if (previewing_)
        live_preview_->on_chunk(chunk);
    if (pieces_)
        pieces_->add(chunk);
    // Last on purpose: a directly connected slot may stop the session, and no member is touched
    // after the signal.
    if (silence_seconds_ && silence_.feed(chunk, *silence_seconds_))
        emit silence_heard();
}

Outcome<TranscriptionRequest> RecordingSession::stop()
{
    // A refusal returns before _close(), so the session keeps taking chunks and stop() can be
    // called again.
    Outcome<StoppedRecording> stopped = recorder_->stop_recording();
    if (!stopped)
        return Failure::error(stopped.error());
    return _hand_over(*stopped);
}

TranscriptionRequest RecordingSession::take_interrupted(const StoppedRecording& recording)
{
    return _hand_over(recording);
}

void RecordingSession::discard()
{
    recorder_->discard_recording();
    // Dropping the pointer alone would not end a look in progress, which keeps the pieces alive.
    if (pieces_)
        pieces_->cancel();
    pieces_.reset();
    _close();
}

TranscriptionRequest RecordingSession::request_for(const StoppedRecording& recording)
{
    TranscriptionRequest request;
    request.source = EntrySource::Microphone;
    request.file_path = recording.file_path;
    request.duration_ms = recording.duration_ms;
    request.written = recording.written;
    return request;
}

TranscriptionRequest RecordingSession::_hand_over(const StoppedRecording& recording)
{
    _close();
    TranscriptionRequest request = request_for(recording);
    if (pieces_) {
        // The observer holds `this` and news_, and the job's pieces can outlive both.
        pieces_->stop_telling();
        // However the job ends (finished, aborted before its run, dropped from the
        // queue, its audio unreadable), its pieces stop once it lets go of them: after
        // finish() nothing is left to stop, before it the backlog would hold the engine.
        RecordingPieces* const pieces = pieces_.get();
        // The request's pointer has a count of its own, and its deleter cancels instead of
        // deleting. The moved-in owner keeps the object alive until then, and a look still running
        // keeps it longer.
        request.pieces = std::shared_ptr<RecordingPieces>(
            pieces, [owner = std::move(pieces_)](RecordingPieces* held) noexcept { held->cancel(); });
    }
    return request;
}

void RecordingSession::_close()
{
    // stop() and then the destructor both come here; the preview is stopped only the first time.
    if (closed_)
        return;
    closed_ = true;
    disconnect(recorder_, &AudioRecorder::chunk_ready, this, &RecordingSession::_on_chunk);
    if (previewing_)
        live_preview_->stop(true);
}

}  // namespace ambrel
