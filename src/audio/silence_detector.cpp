/*
 * Measures each chunk's peak and mean loudness and either adds its length to a running count of
 * silence or sets that count back to zero. The count lives between calls, so chunks must be fed in
 * order.
 */
#include "audio/silence_detector.h"

#include "audio/audio_format.h"

#include <QtEndian>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace ambrel {

bool SilenceDetector::feed(const QByteArray& chunk, int silence_seconds)
{
    const qsizetype samples = chunk.size() / BYTES_PER_SAMPLE;  // a trailing odd byte is no sample
    if (samples == 0)
        return false;
    std::int64_t peak = 0;
    std::int64_t sum = 0;
    const auto* bytes = reinterpret_cast<const uchar*>(chunk.constData());
    for (qsizetype i = 0; i < samples; ++i) {
        // Widened first, so that -32768 counts as 32768.
        const std::int64_t magnitude = std::abs(std::int64_t{qFromLittleEndian<qint16>(bytes + i * BYTES_PER_SAMPLE)});
        peak = std::max(peak, magnitude);
        sum += magnitude;
    }
    const double mean = double(sum) / double(samples);
    // The mean catches steady sound that the peak misses: samples all at 400 stay under 1200 but
    // average above 300. Values equal to a bound still count as quiet.
    if (peak > LOUD_PEAK || mean > LOUD_MEAN) {
        silence_ms_ = 0.0;
        return false;
    }
    // A chunk of 3200 bytes is 1600 samples, which adds 100 ms.
    silence_ms_ += double(chunk.size()) / (CHANNELS * BYTES_PER_SAMPLE) / SAMPLE_RATE * 1000.0;
    if (silence_ms_ >= std::max(MIN_SILENCE_MS, silence_seconds * 1000.0)) {
        silence_ms_ = 0.0;
        return true;
    }
    return false;
}

}  // namespace ambrel
