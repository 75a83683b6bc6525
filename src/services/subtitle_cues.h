#pragma once

#include "records/subtitle_limits.h"
#include "services/transcription_result.h"

#include <QList>
#include <QStringList>
#include <QStringView>

namespace ambrel {

// A silence between two words at least this long always starts a new cue.
inline constexpr qint64 SUBTITLE_PAUSE_MS = 1000;

// One cue; times in milliseconds.
struct SubtitleCue {
    qint64 start = 0;
    qint64 end = 0;
    QStringList lines;  // at least one, none of them blank

    bool operator==(const SubtitleCue&) const = default;
};

// The characters a reader counts in `text`: a letter with its combining marks, or
// an emoji of several code points, is one.
qsizetype subtitle_text_width(QStringView text);

// The cues for a result's segments, in their order.
//
// A segment with timed words is cut at the words: a cue holds at most two lines of
// at most `max_line_chars` (a word longer than a line stands alone on its own line,
// whole) and lasts at most `max_cue_seconds` (unless it is a single word), a pause
// of SUBTITLE_PAUSE_MS starts a new cue, and cues end at a sentence's end, else at
// a clause's, where they can.
//
// A segment without words is one cue as it is: its lines are the text's lines
// without the blank ones (a blank line would end the cue in a player), and a
// segment without text has no cue.
//
// A cue cut at words, or following one, starts no earlier than the cue before
// ends; cues of segments without words alone keep their segments' times.
QList<SubtitleCue> subtitle_cues(const QList<ResultSegment>& segments, const SubtitleLimits& limits = {});

}  // namespace ambrel
