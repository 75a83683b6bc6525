#pragma once

#include <QString>

// The one audio format the system records, stores and feeds to the recogniser,
// and the model file names the window offers.
namespace ambrel {

inline constexpr int SAMPLE_RATE = 16000;
inline constexpr int CHANNELS = 1;
inline constexpr int BITS_PER_SAMPLE = 16;
inline constexpr int BYTES_PER_SAMPLE = BITS_PER_SAMPLE / 8;

inline const QString DEFAULT_MODEL_NAME = QStringLiteral("ggml-tiny-q5_1.bin");
inline const QString QUICK_MODEL_NAME = DEFAULT_MODEL_NAME;
inline const QString AVERAGE_MODEL_NAME = QStringLiteral("ggml-small-q5_1.bin");
inline const QString LARGE_MODEL_NAME = QStringLiteral("ggml-large-v3-turbo-q5_0.bin");

inline constexpr int MAX_HISTORY_ENTRIES = 40;
inline constexpr int LIVE_WINDOW_SECONDS = 15;

}  // namespace ambrel
