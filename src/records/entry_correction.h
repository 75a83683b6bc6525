#pragma once

#include "records/transcription_entry.h"

#include <QString>
#include <optional>

namespace ambrel {

// The user's corrections of a transcript. The recogniser's own text and words stay
// beside a correction, so that it can be undone; the entry's text is always made of
// its segments as they stand, and is what copy, search, save and export use.

// The entry with segment `index` reading `text` (trimmed), or, with index -1, the
// whole text of an entry without segments. Words keep their times where the count
// of words is unchanged, else the segment's span is shared out by their lengths.
// Nothing when the index names no segment or nothing would change. Giving back the
// recogniser's own text undoes the correction.
std::optional<TranscriptionEntry> corrected(const TranscriptionEntry& entry, int index, const QString& text);
// The entry with segment `index` (or, with -1, the whole text) as the recogniser heard it.
std::optional<TranscriptionEntry> uncorrected(const TranscriptionEntry& entry, int index);
// `entry` with the text, segments, length and model of `fresh`, a second run over
// its audio: the corrections go with the text they corrected.
TranscriptionEntry retranscribed(const TranscriptionEntry& entry, const TranscriptionEntry& fresh);
// Whether the user changed anything of the entry.
bool is_corrected(const TranscriptionEntry& entry);

}  // namespace ambrel
