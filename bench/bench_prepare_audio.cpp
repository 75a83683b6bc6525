// Prepares a 60-minute 44.1 kHz stereo 16-bit WAV in-process (ffmpeg hidden from the
// search path) and prints wall time, speed against real time and the process's peak
// resident memory. Targets: >= 500x real time, peak RSS < 150 MB.

#include "bench_support.h"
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

using ambrel::bench::peak_rss_mb;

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
    // The directory is created for real, so PATH names an existing folder with nothing in it. PATH
    // must be set before the preparation call, since the change covers the whole process from here
    // on.
    QDir().mkpath(empty_bin);
    qputenv("PATH", QFile::encodeName(empty_bin));

    const QString source = root.filePath("hour of speech.wav");
    // 60 * 60 * 44100 gives 158,760,000 frames, and at 4 bytes per stereo frame the input is about
    // 635 MB.
    const sf_count_t frames = static_cast<sf_count_t>(kMinutes) * 60 * kRate;
    if (!ambrel::bench::write_tone_wav(source, kRate, kMinutes * 60)) {
        return 1;
    }
    const double audio_seconds = static_cast<double>(frames) / kRate;
    std::printf("input: %d min, %d Hz, %d channels, 16-bit WAV, %.1f MB\n", kMinutes, kRate, kChannels,
                QFileInfo(source).size() / 1e6);
    // The peak never falls, so this figure is a floor for the one read after the preparation.
    // Comparing the two shows how much the conversion itself added.
    std::printf("peak RSS after writing the input: %.1f MB\n", peak_rss_mb());

    const auto start = std::chrono::steady_clock::now();
    ambrel::PreparedAudio prepared;
    try {
        prepared = ambrel::ensure_whisper_compatible_audio(source, root.filePath("cache"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "preparation failed: %s\n", e.what());
        return 1;
    }
    // The clock spans the preparation call alone. For 3600 s of audio, 500x means finishing within
    // 7.2 s.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rss = peak_rss_mb();
    const double speed = audio_seconds / seconds;

    std::printf("output: %s, %.1f MB, duration %lld ms\n", qPrintable(QFileInfo(prepared.path).fileName()),
                QFileInfo(prepared.path).size() / 1e6, static_cast<long long>(prepared.duration_ms.value_or(-1)));
    std::printf("wall time: %.2f s\n", seconds);
    // A miss is only printed; the exit code stays 0, and 1 is kept for failed setup or conversion.
    std::printf("speed: %.0fx real time (target >= 500x) %s\n", speed, speed >= 500.0 ? "PASS" : "MISS");
    std::printf("peak RSS: %.1f MB (target < 150 MB) %s\n", rss, rss < 150.0 ? "PASS" : "MISS");

    // Cleanup waits until here because the lines above still read the prepared file's name and
    // size. The callback may be empty.
    if (prepared.cleanup) {
        prepared.cleanup();
    }
    QFile::remove(source);
    return 0;
}
