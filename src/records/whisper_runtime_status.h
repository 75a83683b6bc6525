#pragma once

#include <QMetaType>
#include <QString>
#include <optional>

namespace ambrel {

// Tags "idle", "initializing", "ready", "error", "unsupported".
enum class WhisperRuntimeKind { Idle, Initializing, Ready, Error, Unsupported };

struct WhisperRuntimeStatus {
    WhisperRuntimeKind kind = WhisperRuntimeKind::Idle;
    std::optional<QString> message;  // set with Error

    bool operator==(const WhisperRuntimeStatus&) const = default;
};

}  // namespace ambrel

Q_DECLARE_METATYPE(ambrel::WhisperRuntimeStatus)
