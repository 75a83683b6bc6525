/*
 * Merges separately transcribed pieces into one result by shifting their times and renumbering
 * their segments; an empty list gives empty text.
 */
#include "services/join_pieces.h"

#include <QStringList>
#include <algorithm>

namespace ambrel {

TranscriptionResult join_pieces(const QList<TranscribedPiece>& pieces)
{
    TranscriptionResult joined;
    QStringList texts;
    for (const TranscribedPiece& piece : pieces) {
        const TranscriptionResult& result = piece.result;
        if (!result.text.isEmpty())
            texts << result.text;
        for (ResultSegment segment : result.segments) {
            segment.id = int(joined.segments.size());
            // In a piece that begins at 30000 ms, a segment from 200 to 900 becomes 30200 to
            // 30900.
            segment.start += piece.begin_ms;
            segment.end += piece.begin_ms;
            for (ResultWord& word : segment.words) {
                word.start += piece.begin_ms;
                word.end += piece.begin_ms;
            }
            // The duration is the latest segment end, so silence after it is not counted.
            joined.duration_ms = std::max(joined.duration_ms, segment.end);
            joined.segments << segment;
        }
        // The last piece's model wins, while the first detection problem and notice are kept.
        if (result.model_path)
            joined.model_path = result.model_path;
        if (!joined.detection_off)
            joined.detection_off = result.detection_off;
        if (!joined.notice)
            joined.notice = result.notice;
    }
    joined.text = texts.join(QLatin1Char(' '));
    return joined;
}

}  // namespace ambrel
