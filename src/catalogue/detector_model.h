#pragma once

#include <QString>

// The voice-detector model: not a speech model, so never one of the window's
// choices, but kept, found and downloaded like one.
namespace ambrel {

inline const QString DETECTOR_MODEL_NAME = QStringLiteral("ggml-silero-v6.2.0.bin");
// The name people give it when asking for a download.
inline const QString DETECTOR_DOWNLOAD_NAME = QStringLiteral("silero-v6.2.0");
inline constexpr qint64 DETECTOR_MODEL_BYTES = 885098;
// Where it is published, apart from the speech models.
inline const QString DETECTOR_MODEL_URL =
    QStringLiteral("https://huggingface.co/ggml-org/whisper-vad/resolve/main/ggml-silero-v6.2.0.bin");

}  // namespace ambrel
