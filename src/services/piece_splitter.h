#pragma once

#include "native/whisper_voice_detector.h"

#include <QList>
#include <optional>
#include <span>

namespace ambrel {

// Where a recording transcribed while it goes on is cut into pieces: at the
// first pause after enough speech, and never later than the recogniser's 30 s
// window, at the quietest point before it when no pause comes in time.
// Positions are in samples at 16 kHz from the piece's start.
class PieceSplitter {
public:
    static constexpr qint64 RATE = 16000;
    // Silence the detector must hear after speech before a piece may end there.
    static constexpr qint64 MIN_PAUSE = RATE * 6 / 10;
    // Speech gathered before a pause is worth a run of its own; shorter pieces
    // cost more in the recogniser's fixed work than they save at stop.
    static constexpr qint64 MIN_SPEECH = RATE * 4;
    static constexpr qint64 MAX_PIECE = RATE * 30;
    // Without a pause, the cut falls in the last stretch of this length before the limit.
    static constexpr qint64 QUIET_SEARCH = RATE * 10;
    // The level that finds the quietest point is measured over this length.
    static constexpr qint64 QUIET_WINDOW = RATE / 10;

    // The piece's end, or none while more audio may move it. `samples` is the
    // piece's audio so far, `speech` the detector's stretches in it (ordered,
    // apart), `heard` how far the detector has looked (at most samples.size()).
    static std::optional<qint64> next_cut(std::span<const float> samples, const QList<SampleSpan>& speech,
                                          qint64 heard);

    // Where a whole file is cut for a recogniser that takes at most MAX_PIECE at a
    // time: each piece's end, the last the file's, every piece at most MAX_PIECE
    // long. A piece ends at its last pause (MIN_PAUSE of silence between `speech`'s
    // stretches) that leaves it no longer than that, else at the quietest point of
    // its last QUIET_SEARCH; long pieces cost less of the recogniser's fixed work.
    static QList<qint64> file_cuts(std::span<const float> samples, const QList<SampleSpan>& speech);

    // The middle of the quietest QUIET_WINDOW within [from, to); the latest of equals.
    static qint64 quietest(std::span<const float> samples, qint64 from, qint64 to);
};

}  // namespace ambrel
