#pragma once

#include "records/transcription_entry.h"

#include <QColor>
#include <QList>
#include <QString>

namespace ambrel {

// What the transcript view shows and where its clicks and keys lead, decided
// without widgets.

// The segment and the word being heard at a play position; -1 for none. A word
// stays lit through the pause after it, until the next word or its segment's end.
struct PlayPlace {
    int segment = -1;
    int word = -1;

    bool operator==(const PlayPlace&) const = default;
};
PlayPlace place_at(const QList<TranscriptionSegment>& segments, qint64 position_ms);

// The play speeds offered, slowest first.
inline constexpr double PLAY_SPEEDS[] = {1.0, 1.5, 2.0};
// "1×", "1.5×", "2×".
QString speed_text(double speed);

// A key's step from `position` (← and → move 5 s), kept within the audio.
inline constexpr qint64 KEY_STEP_MS = 5000;
qint64 stepped_position(qint64 position_ms, qint64 step_ms, qint64 duration_ms);

// "0:12 / 1:30".
QString play_time_text(qint64 position_ms, qint64 duration_ms);

// Links in a segment's text: "w:N" plays from word N, "s" from the segment's start.
// What a link seeks to, or -1 for a link that is none of these.
qint64 seek_for_link(const TranscriptionSegment& segment, const QString& link);

// The colours of a segment's text, from the palette.
struct SegmentColors {
    QColor text;
    QColor lit_text;
    QColor lit_background;
};
// A segment's text as rich text: each word a link to where it is heard, the word
// `lit` marked; a segment without words is one link. The words are escaped.
QString segment_html(const TranscriptionSegment& segment, int lit, const SegmentColors& colors);

}  // namespace ambrel

namespace ambrel {

// How the kept audio plays, as the play bar shows it.
struct PlaybackState {
    qint64 position_ms = 0;
    qint64 duration_ms = 0;
    bool playing = false;
    double speed = 1.0;
    QString error;  // why it cannot play, else empty

    bool operator==(const PlaybackState&) const = default;
};

// An installed model the transcript can be transcribed again with.
struct AgainModel {
    QString name;   // its file name
    QString label;  // as the settings name it

    bool operator==(const AgainModel&) const = default;
};

// The model a second run offers first: the first that is not the one the entry was
// made with (`made_with`, a path or a file name), as the point is another model;
// else the first; -1 when there is none.
int again_choice(const QList<AgainModel>& models, const std::optional<QString>& made_with);

// What the transcript view shows of an entry.
struct TranscriptPageState {
    TranscriptionEntry entry;
    bool audio_available = false;
    QList<AgainModel> models;
    // How a second run goes: running, or why it failed; empty when none ran.
    QString again_note;
    bool again_running = false;
};

}  // namespace ambrel
