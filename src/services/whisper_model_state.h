#pragma once

#include <QMetaType>
#include <QString>
#include <optional>

namespace ambrel {

// Tags "idle", "installing", "ready", "failed".
enum class WhisperModelKind { Idle, Installing, Ready, Failed };

inline QString to_tag(WhisperModelKind kind)
{
    switch (kind) {
    case WhisperModelKind::Idle: return QStringLiteral("idle");
    case WhisperModelKind::Installing: return QStringLiteral("installing");
    case WhisperModelKind::Ready: return QStringLiteral("ready");
    case WhisperModelKind::Failed: return QStringLiteral("failed");
    }
    return {};
}

// What the model manager last did.
struct WhisperModelState {
    WhisperModelKind kind = WhisperModelKind::Idle;
    std::optional<QString> model_path;  // with Ready: the model file to load
    std::optional<QString> message;     // with Failed: the reason
    std::optional<QString> asset_name;  // with Installing: the file name being copied

    bool operator==(const WhisperModelState&) const = default;
};

}  // namespace ambrel

Q_DECLARE_METATYPE(ambrel::WhisperModelState)
