#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace ambrel {

// An audio file ready for the engine: 16 kHz mono 16-bit PCM.
struct PreparedAudio {
    QString path;                       // the source itself or a new temporary WAV file
    std::optional<qint64> duration_ms;  // from the header of `path`; absent with a zero sample rate
    std::function<void()> cleanup;      // deletes the temporary file; empty when `path` is the source
};

}  // namespace ambrel
