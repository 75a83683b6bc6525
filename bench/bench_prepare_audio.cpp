// Prepares a 60-minute 44.1 kHz stereo 16-bit WAV in-process (ffmpeg hidden from the
// search path) and prints wall time, speed against real time and the process's peak
// resident memory. Targets: >= 500x real time, peak RSS < 150 MB.

#include "services/audio_file_preparer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sndfile.h>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kMinutes = 60;
constexpr sf_count_t kBlockFrames = 1 << 16;

double peak_rss_mb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// Speech-band tones with a slow sweep and a little noise, written block by block.
bool write_input(const QString& path, sf_count_t frames)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "cannot create %s: %s\n", qPrintable(path), sf_strerror(nullptr));
        return false;
    }
    std::vector<short> block(static_cast<std::size_t>(kBlockFrames) * kChannels);
    std::uint32_t noise = 12345;
    double phase_a = 0.0;
    double phase_b = 0.0;
    for (sf_count_t done = 0; done < frames;) {
        const sf_count_t count = std::min(kBlockFrames, frames - done);
        for (sf_count_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(done + i) / kRate;
            phase_a += 2.0 * std::numbers::pi * (220.0 + 80.0 * std::sin(t * 0.3)) / kRate;
            phase_b += 2.0 * std::numbers::pi * 1750.0 / kRate;
            noise = noise * 1664525u + 1013904223u;
            const double n = (static_cast<double>(noise >> 8) / (1u << 24) - 0.5) * 0.05;
            block[2 * i] = static_cast<short>(12000.0 * (std::sin(phase_a) + 0.3 * std::sin(phase_b) + n));
            block[2 * i + 1] = static_cast<short>(12000.0 * (std::sin(phase_a + 0.4) + n));
        }
        if (sf_writef_short(file, block.data(), count) != count) {
            std::fprintf(stderr, "writing %s failed: %s\n", qPrintable(path), sf_strerror(file));
            sf_close(file);
            return false;
        }
        done += count;
    }
    sf_close(file);
    return true;
}

}  // namespace

int main()
{
    QTemporaryDir root;
    if (!root.isValid()) {
        std::fprintf(stderr, "no temporary directory\n");
        return 1;
    }
    // An empty search path hides ffmpeg, so the in-process conversion runs.
    const QString empty_bin = root.filePath("empty-bin");
    QDir().mkpath(empty_bin);
    qputenv("PATH", QFile::encodeName(empty_bin));

    const QString source = root.filePath("hour of speech.wav");
    const sf_count_t frames = static_cast<sf_count_t>(kMinutes) * 60 * kRate;
    if (!write_input(source, frames)) {
        return 1;
    }
    const double audio_seconds = static_cast<double>(frames) / kRate;
    std::printf("input: %d min, %d Hz, %d channels, 16-bit WAV, %.1f MB\n", kMinutes, kRate, kChannels,
                QFileInfo(source).size() / 1e6);
    std::printf("peak RSS after writing the input: %.1f MB\n", peak_rss_mb());

    const auto start = std::chrono::steady_clock::now();
    ambrel::PreparedAudio prepared;
    try {
        prepared = ambrel::ensure_whisper_compatible_audio(source, root.filePath("cache"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "preparation failed: %s\n", e.what());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rss = peak_rss_mb();
    const double speed = audio_seconds / seconds;

    std::printf("output: %s, %.1f MB, duration %lld ms\n", qPrintable(QFileInfo(prepared.path).fileName()),
                QFileInfo(prepared.path).size() / 1e6, static_cast<long long>(prepared.duration_ms.value_or(-1)));
    std::printf("wall time: %.2f s\n", seconds);
    std::printf("speed: %.0fx real time (target >= 500x) %s\n", speed, speed >= 500.0 ? "PASS" : "MISS");
    std::printf("peak RSS: %.1f MB (target < 150 MB) %s\n", rss, rss < 150.0 ? "PASS" : "MISS");

    if (prepared.cleanup) {
        prepared.cleanup();
    }
    QFile::remove(source);
    return 0;
}
