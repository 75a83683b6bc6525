#pragma once

#include <QString>
#include <QStringList>

// The model file names the window offers and the application's limits; the audio
// format constants live with the audio code (audio/audio_format.h).
namespace ambrel {

inline const QString DEFAULT_MODEL_NAME = QStringLiteral("ggml-tiny-q5_1.bin");
inline const QString QUICK_MODEL_NAME = DEFAULT_MODEL_NAME;
inline const QString AVERAGE_MODEL_NAME = QStringLiteral("ggml-small-q5_1.bin");
inline const QString LARGE_MODEL_NAME = QStringLiteral("ggml-large-v3-turbo-q5_0.bin");

// The audio files the import dialog offers; the desktop file's types follow them.
inline const QStringList IMPORT_FILE_PATTERNS = {QStringLiteral("*.wav"), QStringLiteral("*.mp3"),
                                                 QStringLiteral("*.m4a"), QStringLiteral("*.aac"),
                                                 QStringLiteral("*.flac")};

inline constexpr int MAX_HISTORY_ENTRIES = 40;
inline constexpr int LIVE_WINDOW_SECONDS = 15;

}  // namespace ambrel
