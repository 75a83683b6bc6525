// Engine overhead: transcribe_file of a 10-minute 44.1 kHz stereo 16-bit WAV on the
// stand-in recogniser with a zero-delay script, against decoding the same file with
// libsndfile alone into one whole-file float buffer. Both best of 3, in the same run.
// Target: transcribe_file at most 1.5x the decode time. Also prints peak RSS.

#include "bench_support.h"
#include "standin_engine.h"
#include "services/whisper_load_options.h"
#include "support/standin_script.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <numbers>
#include <sndfile.h>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kMinutes = 10;
constexpr int kRounds = 3;

using ambrel::bench::Clock;
using ambrel::bench::peak_rss_mb;
using ambrel::bench::seconds_since;

// libsndfile alone: the whole file as interleaved floats in one buffer, one read call.
// Without `reused` the buffer is fresh and left uninitialised, as a decoder's is, so
// the read also pays for its pages; with it, the pages are already there (decoding
// only). Returns the seconds taken, or a negative value on failure.
double decode_whole_file(const QString& path, std::vector<float>* reused = nullptr)
{
    const auto start = Clock::now();
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(path), sf_strerror(nullptr));
        return -1.0;
    }
    const std::size_t count = static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels);
    std::unique_ptr<float[]> fresh;
    float* samples = nullptr;
    if (reused) {
        reused->resize(count);
        samples = reused->data();
    } else {
        fresh.reset(new float[count]);
        samples = fresh.get();
    }
    const sf_count_t read = sf_readf_float(file, samples, info.frames);
    sf_close(file);
    const double seconds = seconds_since(start);
    if (read != info.frames) {
        std::fprintf(stderr, "short read: %lld of %lld frames\n", static_cast<long long>(read),
                     static_cast<long long>(info.frames));
        return -1.0;
    }
    return seconds;
}

}  // namespace

int main()
{
    QTemporaryDir root;
    if (!root.isValid()) {
        std::fprintf(stderr, "no temporary directory\n");
        return 1;
    }
    const QString source = root.filePath("ten minutes.wav");
    if (!ambrel::bench::write_tone_wav(source, kRate, kMinutes * 60))
        return 1;
    std::printf("input: %d min, %d Hz, %d channels, 16-bit WAV, %.1f MB\n", kMinutes, kRate, kChannels,
                QFileInfo(source).size() / 1e6);

    // A zero-delay script: the recogniser's own time is nil, only the engine's remains.
    ambrel::test::Script script;
    script.segments = {{0, 150, " Hello"}, {150, 60000, " world."}};
    const auto setup = ambrel::bench::make_standin_engine(root.filePath("models"), "bench.bin", script);
    if (!setup)
        return 1;
    ambrel::WhisperEngine* engine = setup->engine.get();
    const ambrel::WhisperLoadOptions options{4, QStringLiteral("bench.bin"), false, std::nullopt, std::nullopt, false, std::nullopt};
    // The model is loaded here, so that no timed call includes it.
    if (!engine->ensure_ready(options)) {
        std::fprintf(stderr, "model not ready: %s\n", qPrintable(engine->status().message.value_or("?")));
        return 1;
    }
    const double rss_before = peak_rss_mb();
    std::printf("peak RSS before the timed runs: %.1f MB\n", rss_before);

    // The engine first, so that the peak RSS after it is its own, not the decoder's.
    double engine_best = std::numeric_limits<double>::max();
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        const auto result = engine->transcribe_file(source, options);
        const double seconds = seconds_since(start);
        if (!result || result->segments.size() != 2) {
            std::fprintf(stderr, "transcription failed: %s\n", qPrintable(engine->status().message.value_or("?")));
            return 1;
        }
        std::printf("  transcribe_file round %d: %.3f s\n", round + 1, seconds);
        engine_best = std::min(engine_best, seconds);
    }
    const double rss_engine = peak_rss_mb();

    double decode_best = std::numeric_limits<double>::max();
    for (int round = 0; round < kRounds; ++round) {
        const double seconds = decode_whole_file(source);
        if (seconds < 0)
            return 1;
        std::printf("  libsndfile decode round %d: %.3f s\n", round + 1, seconds);
        decode_best = std::min(decode_best, seconds);
    }
    const double rss_decode = peak_rss_mb();

    std::vector<float> buffer;
    decode_whole_file(source, &buffer);  // faults the pages in
    double warm_best = std::numeric_limits<double>::max();
    for (int round = 0; round < kRounds; ++round)
        warm_best = std::min(warm_best, decode_whole_file(source, &buffer));

    const double ratio = engine_best / decode_best;
    std::printf("libsndfile decode (best of %d): %.3f s\n", kRounds, decode_best);
    std::printf("libsndfile decode into a buffer already in memory (best of %d): %.3f s\n", kRounds, warm_best);
    std::printf("transcribe_file (best of %d): %.3f s\n", kRounds, engine_best);
    std::printf("ratio: %.2fx (target <= 1.5x) %s; against the decode alone: %.2fx\n", ratio,
                ratio <= 1.5 ? "PASS" : "MISS", engine_best / warm_best);
    std::printf("peak RSS: %.1f MB after transcribe_file, %.1f MB after the whole-file decode\n", rss_engine,
                rss_decode);
    return 0;
}
