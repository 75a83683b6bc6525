#pragma once

#include <QMetaType>
#include <QString>

namespace ambrel {

// Stored as the tags "installed" and "bundled".
enum class ModelLocation { Installed, Bundled };

struct WhisperModelInfo {
    QString name;  // file name, such as "ggml-small-q5_1.bin"
    QString path;
    ModelLocation location = ModelLocation::Installed;

    bool operator==(const WhisperModelInfo&) const = default;
};

}  // namespace ambrel

Q_DECLARE_METATYPE(ambrel::WhisperModelInfo)
