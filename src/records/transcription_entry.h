#pragma once

#include "records/transcription_segment.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace ambrel {

// Stored as the tags "microphone" and "import".
enum class EntrySource { Microphone, Import };
// Stored as the tags "active" and "trashed".
enum class EntryState { Active, Trashed };

struct TranscriptionEntry {
    QString id;
    double created_at = 0.0;  // seconds since the Unix epoch
    EntrySource source = EntrySource::Microphone;
    QString text;
    qint64 duration_ms = 0;
    std::optional<QString> model;
    QString audio_path;
    QList<TranscriptionSegment> segments;
    // The recogniser's own text while a correction of the user's stands in `text`.
    std::optional<QString> recognised_text;
    EntryState state = EntryState::Active;
    std::optional<double> trashed_at;

    bool operator==(const TranscriptionEntry&) const = default;
};

}  // namespace ambrel

Q_DECLARE_METATYPE(ambrel::TranscriptionEntry)
