#pragma once

#include "native/whisper_segment.h"
#include "services/transcription_result.h"

#include <QByteArray>
#include <QList>

namespace ambrel {

// Whisper hears words as tokens, the first of a word led by a blank. These rules
// join a segment's tokens into its words: a token led by a blank starts one, except
// punctuation that closes what came before (" ,", " ?"), which stays with the word
// before; special tokens and blank ones carry no text and no time.
namespace whisper_words {

// The segment's words, times in milliseconds within the segment's own, each word
// from the end of the one before. A word's probability is its least sure token's,
// as one wrong piece makes the word wrong. `carry` holds the first bytes of a
// character the segment before left unfinished (see decode_utf8_carrying): they
// join this segment's first token, and this segment's unfinished end replaces them.
QList<ResultWord> words(const WhisperSegment& segment, QByteArray& carry);

}  // namespace whisper_words
}  // namespace ambrel
