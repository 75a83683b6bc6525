#pragma once

#include "services/join_pieces.h"
#include "services/whisper_engine.h"
#include "services/whisper_load_options.h"

#include <QByteArray>
#include <QList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace ambrel {

// A microphone recording transcribed piece by piece while it goes on, so that
// at stop only its last piece is left. The recorder's PCM comes in on the GUI
// thread; each new second goes to the voice detector on the thread pool, and a
// piece the splitter cuts off is transcribed there at once, the settings' prompt
// and the previous piece's text as its prompt and, unless the settings name one, the first piece's language. At stop the job hands in the written file and gets the
// whole recording's result.
class RecordingPieces : public std::enable_shared_from_this<RecordingPieces> {
public:
    // A piece is finished: the finished pieces' text and where the unfinished
    // one begins, in samples. Called on a pool thread.
    using PieceObserver = std::function<void(const QString& text, qint64 unfinished_begin)>;
    // The detector looks again once this much new audio has come.
    static constexpr qint64 STEP_SAMPLES = 16000;
    // And looks this far back again: speech at the edge of one look is judged
    // with what follows it in the next.
    static constexpr qint64 OVERLAP_SAMPLES = 16000;

    // Make one with std::make_shared: looks keep it alive while they run.
    RecordingPieces(WhisperEngine* engine, WhisperLoadOptions options, WhisperEngine::AbortCheck shutdown_check,
                    PieceObserver on_piece = {});
    RecordingPieces(const RecordingPieces&) = delete;
    RecordingPieces& operator=(const RecordingPieces&) = delete;

    // 16 kHz mono 16-bit PCM in capture order, from one thread.
    void add(const QByteArray& pcm);
    // No more looks, pieces or observer calls; a running piece stops. For a
    // recording thrown away.
    void cancel();
    // The observer is called no more (the recording was handed to its job).
    void stop_telling();
    qsizetype finished_pieces() const;

    // On the job's thread, once the file is written: the whole recording's result
    // from `recording`, the file's samples (the same that came through add()).
    // None when the pieces cannot serve — detection or a piece failed, the
    // options are no longer the recording's, the file is not what was heard —
    // and the recording is then transcribed whole, as without pieces.
    std::optional<WhisperEngine::Result> finish(std::span<const float> recording, const WhisperLoadOptions& options,
                                                const WhisperEngine::ProgressObserver& on_progress,
                                                const WhisperEngine::AbortCheck& abort_check);

private:
    void _look();
    // With mutex_ held: the detector's spans of [from, to), relative to `from`, take
    // over from the middle of what was looked at twice.
    void _merge(const QList<SampleSpan>& found, qint64 from, qint64 to);
    // With the lock held on entry and on return: transcribes every piece the
    // splitter cuts off `pending_`; false when one failed.
    bool _transcribe_cut_pieces(std::unique_lock<std::mutex>& lock);
    // With mutex_ held: the recording's options with the next piece's prompt and language.
    WhisperLoadOptions _next_options() const;
    // Without the lock: one piece, its audio and speech from its own start.
    WhisperEngine::Result _transcribe(std::span<const float> piece, const QList<SampleSpan>& speech,
                                      const WhisperLoadOptions& options,
                                      const WhisperEngine::ProgressObserver& on_progress,
                                      const WhisperEngine::AbortCheck& abort_check) const;
    // With mutex_ held: the piece of `length` samples is done; the next begins after it.
    void _finish_piece(qint64 length, TranscriptionResult result);
    QList<SampleSpan> _speech_from(qint64 begin, qint64 end) const;

    WhisperEngine* const engine_;
    const WhisperLoadOptions options_;
    WhisperEngine::AbortCheck shutdown_check_;
    std::atomic_bool cancelled_{false};

    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable idle_;
    PieceObserver on_piece_;
    std::vector<float> pending_;  // the audio from piece_begin_ on
    qint64 piece_begin_ = 0;      // samples from the recording's start
    qint64 heard_ = 0;            // how far the detector has looked
    QList<SampleSpan> speech_;    // on the recording's timeline, from piece_begin_ on
    QList<TranscribedPiece> done_;
    std::optional<QString> previous_text_;  // the last piece with words, for the next one's prompt
    // Without a language in the options, the one the first piece with speech was
    // heard in: later pieces skip the recogniser's detection pass.
    std::optional<QString> language_;
    bool looking_ = false;
    bool closed_ = false;  // the recording stopped
    bool failed_ = false;
};

}  // namespace ambrel
