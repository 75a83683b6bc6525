/*
 * Recorder chunks collect in a bounded queue, and a timer tick copies that queue into one block
 * and hands it to a pool task. The task's outcome comes back through a callback that publishes a
 * new state. Because a pass can outlast the recording or piece it heard, the tick hands its
 * callbacks counter values to compare with the current ones on arrival. The queue and its two
 * counts change together under the mutex, as the subtraction of one from the other gives the
 * queue's place in the recording.
 */
#include "services/live_transcription_service.h"

#include "audio/pcm_convert.h"
#include "native/pcm_view.h"
#include "utils/task_runner.h"

#include <QMutexLocker>
#include <QTimer>
#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ambrel {

LiveTranscriptionService::LiveTranscriptionService(WhisperEngine* engine, QObject* parent,
                                                   WhisperEngine::AbortCheck abort_check)
    : QObject(parent),
      engine_(engine),
      abort_check_(std::move(abort_check)),
      runner_(new TaskRunner(this)),
      tick_timer_(new QTimer(this))
{
    tick_timer_->setObjectName(QStringLiteral("live_preview_tick"));
    tick_timer_->setInterval(TICK_INTERVAL_MS);
    connect(tick_timer_, &QTimer::timeout, this, &LiveTranscriptionService::_tick);
}

void LiveTranscriptionService::configure(const WhisperLoadOptions& options)
{
    options_ = options;
}

void LiveTranscriptionService::start()
{
    if (!options_)
        return;
    // Clearing the buffer also restarts the sample count, so positions given to show_finished()
    // count from here. A pass still in flight keeps pass_running_ set, so the new session's first
    // pass waits until that one ends.
    _clear_buffer();
    ++session_;
    finished_text_.clear();
    _set_state({LiveKind::Running, QString(), std::nullopt, {}});
    tick_timer_->start(TICK_INTERVAL_MS);
}

void LiveTranscriptionService::stop(bool preserve_text)
{
    // With preserve_text the kind stays Running, which is what lets _on_pass_finished still accept
    // the last pass.
    tick_timer_->stop();
    if (preserve_text)
        return;
    _clear_buffer();
    _set_state({});
}

void LiveTranscriptionService::on_chunk(const QByteArray& chunk)
{
    if (chunk.isEmpty())
        return;
    QMutexLocker locker(&buffer_mutex_);
    buffer_.push_back(chunk);
    total_bytes_ += chunk.size();
    received_samples_ += chunk.size() / BYTES_PER_SAMPLE;
    // Only total_bytes_ shrinks here; received_samples_ keeps counting dropped audio, so the
    // buffer's start moves forward in the recording.
    while (total_bytes_ > WINDOW_BYTES && !buffer_.empty()) {
        total_bytes_ -= buffer_.front().size();
        buffer_.pop_front();
    }
}

void LiveTranscriptionService::show_finished(const QString& text, qint64 unfinished_begin)
{
    {
        QMutexLocker locker(&buffer_mutex_);
        // With 160000 samples received and 64000 bytes (32000 samples) held, the buffer begins at
        // sample 128000.
        qint64 buffer_begin = received_samples_ - total_bytes_ / BYTES_PER_SAMPLE;
        while (!buffer_.empty() && buffer_begin < unfinished_begin) {
            QByteArray& first = buffer_.front();
            // For a buffer beginning at 128000, an unfinished_begin of 129000 and a first chunk of
            // 3200 bytes, 1000 samples are finished: 2000 bytes are cut off and 1200 stay.
            const qint64 finished = std::min<qint64>(unfinished_begin - buffer_begin, first.size() / BYTES_PER_SAMPLE);
            if (finished * BYTES_PER_SAMPLE >= first.size()) {
                total_bytes_ -= first.size();
                buffer_.pop_front();
            } else {
                first.remove(0, finished * BYTES_PER_SAMPLE);
                total_bytes_ -= finished * BYTES_PER_SAMPLE;
            }
            buffer_begin += finished;
        }
    }
    ++pieces_shown_;
    finished_text_ = text;
    if (state_.kind == LiveKind::Running)
        _set_state({LiveKind::Running, finished_text_, std::nullopt, {}});
}

void LiveTranscriptionService::_tick()
{
    // Skipped, not queued: the next tick after the running pass looks again.
    if (!options_ || pass_running_)
        return;
    QByteArray audio;
    {
        QMutexLocker locker(&buffer_mutex_);
        if (buffer_.empty())
            return;
        audio.reserve(total_bytes_);
        for (const QByteArray& chunk : buffer_)
            audio.append(chunk);
    }
    // Set only once there is audio to submit: the early returns above start no task, so no
    // callback would clear the flag again.
    pass_running_ = true;
    const quint64 session = session_;
    const quint64 pieces = pieces_shown_;
    runner_
        ->run([engine = engine_, audio = std::move(audio), options = *options_, abort = abort_check_] {
            return _transcribe_snapshot(engine, audio, options, abort);
        })
        .on_done(this,
                 [this, session, pieces](std::optional<TranscriptionResult> result) {
                     _on_pass_finished(std::move(result), session, pieces);
                 })
        .on_failed(this, [this, session](const QString& message) { _on_pass_failed(message, session); });
}

std::optional<TranscriptionResult> LiveTranscriptionService::_transcribe_snapshot(
    WhisperEngine* engine, const QByteArray& audio, const WhisperLoadOptions& options,
    const WhisperEngine::AbortCheck& abort_check)
{
    if (audio.isEmpty())
        return std::nullopt;
    // Only unconverted device audio can be odd; dropping the last byte would hide that.
    if (audio.size() % BYTES_PER_SAMPLE != 0)
        throw std::invalid_argument(QStringLiteral("Live audio of %1 bytes is no whole number of 16-bit samples")
                                        .arg(audio.size())
                                        .toStdString());
    const std::vector<float> samples = pcm::int16_bytes_to_float(audio);
    WhisperEngine::Result result = engine->transcribe_pcm(PcmView::of(samples), options, {}, {}, abort_check);
    if (!result)
        return std::nullopt;  // the engine reports why through its own status
    return std::move(*result);
}

void LiveTranscriptionService::_on_pass_finished(std::optional<TranscriptionResult> result, quint64 session,
                                                 quint64 pieces)
{
    // Cleared before the staleness test, since a dropped result must still let the next tick
    // submit a pass.
    pass_running_ = false;
    // A pass from before the latest start() heard the previous recording; one
    // from before the latest piece heard words the finished text already has.
    if (session != session_ || pieces != pieces_shown_ || !result || state_.kind != LiveKind::Running)
        return;
    // The blank goes in only between two non-empty texts: "One." and "two" give "One. two", while
    // "One." and an empty result stay "One.".
    const QString text = finished_text_.isEmpty() || result->text.isEmpty()
                             ? finished_text_ + result->text
                             : finished_text_ + QLatin1Char(' ') + result->text;
    LiveTranscriptionState next{LiveKind::Running, text, std::nullopt, {}};
    next.segments.reserve(result->segments.size());
    // The segments cover only the audio this pass heard, with the times it gave them; the finished
    // text in front has none here.
    for (const ResultSegment& segment : result->segments)
        next.segments << TranscriptionSegment{segment.id, segment.text, segment.start, segment.end,
                                              segment.confidence, {}, std::nullopt, {}};
    _set_state(std::move(next));
}

void LiveTranscriptionService::_on_pass_failed(const QString& message, quint64 session)
{
    pass_running_ = false;
    if (session != session_)
        return;
    const QString reason = message.isEmpty() ? QStringLiteral("Live preview failed") : message;
    // The text shown so far stays beside the reason. Later passes cannot replace the error, as
    // _on_pass_finished requires Running, which start() sets again.
    _set_state({LiveKind::Error, state_.text, reason, {}});
}

void LiveTranscriptionService::_set_state(LiveTranscriptionState state)
{
    // Stored before the signal, so a directly connected slot that calls state() sees the new
    // value.
    state_ = std::move(state);
    emit state_changed(state_);
}

void LiveTranscriptionService::_clear_buffer()
{
    QMutexLocker locker(&buffer_mutex_);
    buffer_.clear();
    total_bytes_ = 0;
    received_samples_ = 0;
}

}  // namespace ambrel
