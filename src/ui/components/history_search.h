#pragma once

#include "records/transcription_entry.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace ambrel {

// History search: every word typed must appear somewhere in a transcript's text,
// regardless of case and accents ("cafe" finds "Café", "STRASSE" finds "Straße").

// The form texts are compared in: accents dropped, case folded.
QString search_key(const QString& text);
// The words of a query, each in search_key form; none for a blank query.
QStringList search_words(const QString& query);
// The search keys of the entries' texts, in order; computed once per list.
QStringList search_keys(const QList<TranscriptionEntry>& entries);
// The positions of the keys holding every word; all of them without words.
QList<qsizetype> matching_positions(const QStringList& keys, const QStringList& words);

}  // namespace ambrel
