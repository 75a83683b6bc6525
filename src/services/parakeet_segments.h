#pragma once

#include "native/parakeet_context.h"
#include "services/transcription_result.h"

#include <QList>

namespace ambrel {

// Parakeet hears the whole audio as one run of subwords. These rules make words of
// them (a word starts at a subword that starts one; punctuation stays with the word
// before) and cut the words into segments a subtitle can hold: after a sentence's
// end, at a pause, and before a segment would grow past its longest.
namespace parakeet_segments {

inline constexpr qint64 PAUSE_MS = 800;
inline constexpr qint64 MAX_SEGMENT_MS = 10000;

// Words with their times in milliseconds, within the `audio_ms` the recogniser
// heard; a word's probability is its least sure subword's, as one wrong piece makes
// the word wrong.
QList<ResultWord> words(const QList<ParakeetToken>& tokens, qint64 audio_ms);
// The words cut into segments numbered from 0, each with its words.
QList<ResultSegment> segments(const QList<ResultWord>& words);

}  // namespace parakeet_segments
}  // namespace ambrel
