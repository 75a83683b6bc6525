/*
 * Holds one snapshot of live transcription as a plain value, compared member by member, segments
 * and their words included, and declared to Qt so a QVariant can carry it.
 */
#pragma once

#include "records/transcription_segment.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace ambrel {

// Tags "idle", "running", "error".
enum class LiveKind { Idle, Running, Error };

struct LiveTranscriptionState {
    LiveKind kind = LiveKind::Idle;
    QString text;
    std::optional<QString> reason;  // set with Error
    QList<TranscriptionSegment> segments;

    bool operator==(const LiveTranscriptionState&) const = default;
};

}  // namespace ambrel

Q_DECLARE_METATYPE(ambrel::LiveTranscriptionState)
