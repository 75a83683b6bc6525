#pragma once

// Helpers shared by the benchmark programs.

#include <QFile>
#include <QString>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sndfile.h>
#include <sys/resource.h>
#include <vector>

namespace ambrel::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Peak resident memory of the process so far (kilobytes on Linux).
inline long peak_rss_kb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

inline double peak_rss_mb()
{
    return peak_rss_kb() / 1024.0;
}

// The process's own peak resident memory in MB, from /proc (VmHWM): unlike
// getrusage's, it is not inherited across an exec, so a re-executed child reports its own.
inline double peak_memory_mb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// `clip` and a second of silence, over and over, cut to `minutes`: speech with
// pauses of any length.
inline std::vector<float> speech_with_pauses(const std::vector<float>& clip, double minutes)
{
    std::vector<float> audio;
    const std::size_t total = std::size_t(minutes * 60 * 16000);
    audio.reserve(total);
    while (audio.size() < total && !clip.empty()) {
        audio.insert(audio.end(), clip.begin(), clip.end());
        audio.insert(audio.end(), 16000, 0.0f);
    }
    audio.resize(total);
    return audio;
}

// A 16-bit stereo WAV of speech-band tones: one second written over and over,
// since decoding and resampling cost the same whatever the samples are.
// Returns false (after printing why) when the file cannot be written.
inline bool write_tone_wav(const QString& path, int rate, int seconds)
{
    constexpr int kChannels = 2;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "cannot create %s: %s\n", qPrintable(path), sf_strerror(nullptr));
        return false;
    }
    std::vector<short> second(static_cast<std::size_t>(rate) * kChannels);
    for (int i = 0; i < rate; ++i) {
        const double t = 2.0 * std::numbers::pi * i / rate;
        second[2 * i] = static_cast<short>(9000.0 * std::sin(300.0 * t) + 3000.0 * std::sin(2100.0 * t));
        second[2 * i + 1] = static_cast<short>(9000.0 * std::sin(300.0 * t + 0.5));
    }
    for (int done = 0; done < seconds; ++done) {
        if (sf_writef_short(file, second.data(), rate) != rate) {
            std::fprintf(stderr, "writing %s failed: %s\n", qPrintable(path), sf_strerror(file));
            sf_close(file);
            return false;
        }
    }
    sf_close(file);
    return true;
}

}  // namespace ambrel::bench
