#pragma once

#include <QMetaType>
#include <QString>
#include <optional>

namespace ambrel {

// Stored as the tags "idle" and "recording".
enum class RecordingKind { Idle, Recording };

struct RecordingState {
    RecordingKind kind = RecordingKind::Idle;
    std::optional<double> started_at;  // seconds since the Unix epoch
    std::optional<QString> file_path;
};

}  // namespace ambrel

Q_DECLARE_METATYPE(ambrel::RecordingState)
