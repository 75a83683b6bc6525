#pragma once

#include <QByteArray>

namespace ambrel {

// Counts how long a recording has been quiet, chunk by chunk of 16 kHz mono 16-bit
// PCM, and says when the quiet has lasted long enough to stop.
class SilenceDetector {
public:
    // Louder than either bound, a chunk is speech.
    static constexpr int LOUD_PEAK = 1200;
    static constexpr double LOUD_MEAN = 300.0;
    // However short the setting, a pause this long is never cut.
    static constexpr double MIN_SILENCE_MS = 3000.0;

    // Adds one chunk; true once the silence since the last loud chunk has reached
    // max(MIN_SILENCE_MS, silence_seconds), and the count then starts again.
    bool feed(const QByteArray& chunk, int silence_seconds);
    void reset() { silence_ms_ = 0.0; }
    double silence_ms() const { return silence_ms_; }

private:
    double silence_ms_ = 0.0;
};

}  // namespace ambrel
