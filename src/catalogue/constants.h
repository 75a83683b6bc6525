#pragma once

#include <QString>
#include <QStringList>

// The application's limits and the files it takes in; the speech models are in
// catalogue/speech_models.h, the audio format constants with the audio code
// (audio/audio_format.h).
namespace ambrel {

// The audio files the import dialog offers; the desktop file's types follow them.
inline const QStringList IMPORT_FILE_PATTERNS = {QStringLiteral("*.wav"), QStringLiteral("*.mp3"),
                                                 QStringLiteral("*.m4a"), QStringLiteral("*.aac"),
                                                 QStringLiteral("*.flac")};

inline constexpr int MAX_HISTORY_ENTRIES = 40;
inline constexpr int LIVE_WINDOW_SECONDS = 15;

}  // namespace ambrel
