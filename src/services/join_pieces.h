#pragma once

#include "services/transcription_result.h"

#include <QList>

namespace ambrel {

// A piece of a recording transcribed on its own, and where in the recording it began.
struct TranscribedPiece {
    qint64 begin_ms = 0;
    TranscriptionResult result;  // times from the piece's start
};

// The pieces, in order, as one result of the whole recording: the texts joined
// by single blanks, the segments moved onto the recording's timeline and
// numbered anew, the model and any detection problem of the pieces. Step times
// are left to the caller.
TranscriptionResult join_pieces(const QList<TranscribedPiece>& pieces);

}  // namespace ambrel
