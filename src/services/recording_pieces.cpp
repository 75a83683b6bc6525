/*
 * Transcribes a recording piece by piece while it is still being made, so that finish() has only
 * the remainder left to run. add() gathers samples and starts a background _look(), which detects
 * speech in the new audio, merges it into speech_ and transcribes the pieces the splitter cuts
 * off. finish() closes the intake, waits for that work, handles the remainder from the full
 * recording and joins the texts. piece_begin_, heard_ and speech_ count samples from the
 * recording's start, and pending_ holds the audio from piece_begin_ on; mutex_ guards them and is
 * released during background detection and runs.
 */
#include "services/recording_pieces.h"

#include "audio/pcm_convert.h"
#include "audio/audio_format.h"
#include "services/job_times.h"
#include "services/piece_splitter.h"
#include "utils/task_runner.h"

#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>
#include <chrono>

namespace ambrel {

RecordingPieces::RecordingPieces(WhisperEngine* engine, WhisperLoadOptions options,
                                 WhisperEngine::AbortCheck shutdown_check, PieceObserver on_piece)
    : engine_(engine),
      options_(std::move(options)),
      shutdown_check_(std::move(shutdown_check)),
      on_piece_(std::move(on_piece))
{
}

void RecordingPieces::add(const QByteArray& pcm)
{
    const std::vector<float> samples = pcm::int16_bytes_to_float(pcm);
    std::lock_guard guard(mutex_);
    // Without detection nothing is cut: keeping the audio would only cost memory.
    if (closed_ || failed_ || cancelled_)
        return;
    pending_.insert(pending_.end(), samples.begin(), samples.end());
    // The sum is the end of the audio so far, and heard_ is how far the detector got. While a look
    // runs no second one starts: _look() repeats this test under the lock before it ends, so
    // samples added meanwhile are not left behind.
    if (looking_ || piece_begin_ + qint64(pending_.size()) - heard_ < STEP_SAMPLES)
        return;
    looking_ = true;
    // The task shares ownership, so the object must be held by a shared_ptr and lives until its
    // look is over.
    TaskRunner::run_unowned([self = shared_from_this()] { self->_look(); });
}

void RecordingPieces::cancel()
{
    // Set before the lock is asked for, so a background run can stop at its next abort check.
    cancelled_ = true;
    std::lock_guard guard(mutex_);
    closed_ = true;
    on_piece_ = {};
    pending_ = {};
}

void RecordingPieces::stop_telling()
{
    // The observer is called with this lock held: once this returns, no call is running or will
    // follow. For the same reason the observer must not call a method here that locks.
    std::lock_guard guard(mutex_);
    on_piece_ = {};
}

qsizetype RecordingPieces::finished_pieces() const
{
    std::lock_guard guard(mutex_);
    return done_.size();
}

void RecordingPieces::_look()
{
    std::unique_lock lock(mutex_);
    while (!closed_ && !failed_ && !cancelled_) {
        const qint64 end = piece_begin_ + qint64(pending_.size());
        if (end - heard_ < STEP_SAMPLES)
            break;
        const qint64 from = std::max(piece_begin_, heard_ - OVERLAP_SAMPLES);
        // A copy, since add() may move the buffer while the lock is released. Samples arriving
        // then lie past `end` and wait for the next round.
        const std::vector<float> region(pending_.begin() + (from - piece_begin_), pending_.end());
        lock.unlock();
        const Outcome<QList<SampleSpan>> found = engine_->detect_speech(PcmView::of(region), options_);
        lock.lock();
        // A cancel meanwhile emptied pending_: what was looked at no longer exists.
        if (cancelled_)
            break;
        if (!found) {
            failed_ = true;
            break;
        }
        _merge(*found, from, end);
        if (!_transcribe_cut_pieces(lock))
            break;
    }
    looking_ = false;
    idle_.notify_all();
}

void RecordingPieces::_merge(const QList<SampleSpan>& found, qint64 from, qint64 to)
{
    // The old and the new look both cover the audio between `from` and heard_. Old stretches count
    // up to its middle, new ones from there: with 128000 and 160000 they meet at 144000, away from
    // the edge of either look.
    const qint64 middle = from + std::max<qint64>(0, heard_ - from) / 2;
    QList<SampleSpan> merged;
    for (const SampleSpan& span : std::as_const(speech_)) {
        if (span.begin < middle)
            merged << SampleSpan{span.begin, std::min(span.end, middle)};
    }
    for (const SampleSpan& relative : found)
        append_span(merged, {std::max(from + relative.begin, middle), from + relative.end});
    speech_ = std::move(merged);
    heard_ = to;
}

// Clips the stretches to [begin, end) and counts them from `begin`: 64000 to 96000, asked for from
// 80000 to 160000, comes back as 0 to 16000.
QList<SampleSpan> RecordingPieces::_speech_from(qint64 begin, qint64 end) const
{
    QList<SampleSpan> relative;
    for (const SampleSpan& span : speech_) {
        const qint64 b = std::max(span.begin, begin);
        const qint64 e = std::min(span.end, end);
        if (e > b)
            relative << SampleSpan{b - begin, e - begin};
    }
    return relative;
}

bool RecordingPieces::_transcribe_cut_pieces(std::unique_lock<std::mutex>& lock)
{
    const WhisperEngine::AbortCheck stop = [this] {
        return cancelled_.load() || (shutdown_check_ && shutdown_check_());
    };
    while (!cancelled_) {
        // With speech from 0 to 80000 and 96000 samples heard, the pause of 16000 is long enough
        // and the cut falls at 84800. The loop then tries again on what is left.
        const std::optional<qint64> cut =
            PieceSplitter::next_cut(pending_, _speech_from(piece_begin_, heard_), heard_ - piece_begin_);
        if (!cut)
            return true;
        const std::vector<float> piece(pending_.begin(), pending_.begin() + *cut);
        const QList<SampleSpan> speech = _speech_from(piece_begin_, piece_begin_ + *cut);
        const WhisperLoadOptions options = _next_options();
        lock.unlock();
        WhisperEngine::Result result = _transcribe(piece, speech, options, {}, stop);
        lock.lock();
        // A cancel meanwhile emptied pending_, even if the run finished regardless.
        if (cancelled_)
            return false;
        if (!result) {
            failed_ = true;
            return false;
        }
        // This moves piece_begin_ by the cut, so the erase must follow under the same lock to keep
        // pending_ starting there.
        _finish_piece(*cut, std::move(*result));
        pending_.erase(pending_.begin(), pending_.begin() + *cut);
        if (on_piece_)
            on_piece_(join_pieces(done_).text, piece_begin_);
    }
    return false;
}

WhisperLoadOptions RecordingPieces::_next_options() const
{
    WhisperLoadOptions options = options_;
    // As the library carries the prompt from one window to the next: the user's
    // prompt first, then the previous piece's text.
    QStringList prompt;
    for (const std::optional<QString>& part : {options_.prompt, previous_text_})
        if (part && !part->isEmpty())
            prompt << *part;
    options.prompt = prompt.isEmpty() ? options_.prompt : std::optional<QString>(prompt.join(QLatin1Char(' ')));
    // With no language in the options, the one taken from the first piece that had text serves the
    // later pieces.
    if (!options.language)
        options.language = language_;
    return options;
}

WhisperEngine::Result RecordingPieces::_transcribe(std::span<const float> piece, const QList<SampleSpan>& speech,
                                                   const WhisperLoadOptions& options,
                                                   const WhisperEngine::ProgressObserver& on_progress,
                                                   const WhisperEngine::AbortCheck& abort_check) const
{
    // A sliver of speech left at a cut is shorter than the recogniser's smallest
    // step, and the library refuses a clip made of it alone.
    QList<SampleSpan> heard;
    for (const SampleSpan& span : speech)
        if (span.end - span.begin >= qint64(WhisperEngine::MIN_FILE_SAMPLES))
            heard << span;
    if (piece.empty() || heard.isEmpty()) {
        // An empty success rather than a failure, so the caller still moves past the piece.
        TranscriptionResult silent;
        silent.model_path = engine_->model_path();
        return silent;
    }
    return engine_->transcribe_pcm(PcmView::of(piece), options, on_progress, {}, abort_check, heard);
}

void RecordingPieces::_finish_piece(qint64 length, TranscriptionResult result)
{
    // A silent piece leaves the earlier text in place as context for the next one.
    if (!result.text.isEmpty())
        previous_text_ = result.text;
    if (!language_ && !result.text.isEmpty())
        language_ = result.language;
    done_ << TranscribedPiece{piece_begin_ / SAMPLES_PER_MS, std::move(result)};
    piece_begin_ += length;
    speech_ = [&] {
        QList<SampleSpan> after;
        for (const SampleSpan& span : std::as_const(speech_))
            if (span.end > piece_begin_)
                after << SampleSpan{std::max(span.begin, piece_begin_), span.end};
        return after;
    }();
}

// An absent result means the finished pieces cannot be used: background work failed or was
// cancelled, the options differ, the recording is shorter than what was heard, or the last
// detection failed. A failure inside the result comes from an abort or from a run on the
// remainder.
std::optional<WhisperEngine::Result> RecordingPieces::finish(std::span<const float> recording,
                                                             const WhisperLoadOptions& options,
                                                             const WhisperEngine::ProgressObserver& on_progress,
                                                             const WhisperEngine::AbortCheck& abort_check)
{
    std::unique_lock lock(mutex_);
    closed_ = true;
    on_piece_ = {};
    // A piece being transcribed is worth waiting for: it is part of the text.
    while (looking_) {
        if (abort_check && abort_check()) {
            cancelled_ = true;
            // The background run sees cancelled_ through its own abort check; waiting here means
            // no look is still running on return.
            idle_.wait(lock, [this] { return !looking_; });
            return std::optional<WhisperEngine::Result>(std::in_place, Failure::abort());
        }
        idle_.wait_for(lock, std::chrono::milliseconds(50));
    }
    pending_ = {};
    if (failed_ || cancelled_ || options != options_ || qint64(recording.size()) < heard_)
        return std::nullopt;

    TranscriptionResult joined;
    QElapsedTimer step;
    step.start();
    const qint64 end = qint64(recording.size());
    if (end > heard_ || heard_ == piece_begin_) {
        const qint64 from = std::max(piece_begin_, heard_ - OVERLAP_SAMPLES);
        const Outcome<QList<SampleSpan>> found =
            engine_->detect_speech(PcmView::of(recording.subspan(std::size_t(from))), options_);
        if (!found)
            return std::nullopt;
        _merge(*found, from, end);
    }
    joined.times.detect_ms = elapsed_ms(step);
    step.restart();

    // The rest is cut only where it outgrows the recogniser's window.
    while (true) {
        const std::span<const float> rest = recording.subspan(std::size_t(piece_begin_));
        // The whole remainder counts as heard, so the splitter cuts it at pauses as it did during
        // recording, and at the quietest point when 30 s pass without one.
        const std::optional<qint64> cut =
            PieceSplitter::next_cut(rest, _speech_from(piece_begin_, end), qint64(rest.size()));
        const qint64 length = cut ? *cut : qint64(rest.size());
        // Only the last piece reports progress, so earlier ones do not each run the count up.
        WhisperEngine::Result result = _transcribe(rest.first(std::size_t(length)),
                                                   _speech_from(piece_begin_, piece_begin_ + length), _next_options(),
                                                   cut ? WhisperEngine::ProgressObserver{} : on_progress, abort_check);
        if (!result)
            return std::optional<WhisperEngine::Result>(std::in_place, std::move(result));
        joined.times.load_ms += result->times.load_ms;
        _finish_piece(length, std::move(*result));
        if (!cut)
            break;
    }
    // Assigning the joined pieces replaces the times gathered here, so they are kept aside. If the
    // loop took 5000 ms, 800 of it loading, library_ms becomes 4200.
    const JobTimes times = joined.times;
    joined = join_pieces(done_);
    joined.times = times;
    joined.times.library_ms = elapsed_ms(step) - times.load_ms;
    return std::optional<WhisperEngine::Result>(std::in_place, std::move(joined));
}

}  // namespace ambrel
