// Ambrel's Parakeet path (the engine: recogniser seam, words and segments) against
// the library's own parakeet_full on the same clip and model, both on the bundled
// library. Target: Ambrel's overhead at most 5 %.
//
//   bench_parakeet [MODEL] [ROUNDS]
//
// Without MODEL, the library's own tiny test model: its weights are random, so its
// figures time the plumbing, not the recogniser's real work. The two paths take
// turns (A B A B ...) and the ratio is taken pair by pair.

#include "audio/mono_16k_stream.h"
#include "bench_support.h"
#include "native/parakeet_abi.h"
#include "native/whisper_cpp_runtime.h"
#include "services/whisper_engine.h"
#include "services/whisper_load_options.h"
#include "services/whisper_model_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

const QString CLIP = QStringLiteral(AMBREL_WHISPER_SAMPLES_DIR "/jfk.wav");
const QString LIBRARY_DIR = QStringLiteral(AMBREL_BUNDLED_LIB_DIR);

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString model = args.size() > 1 ? QFileInfo(args.at(1)).absoluteFilePath()
                                          : QStringLiteral(AMBREL_PARAKEET_TEST_MODELS "/for-tests-ggml-parakeet-tdt.bin");
    const int rounds = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 5;
    const int threads = std::max(1, QThread::idealThreadCount());
    try {
        const std::vector<float> clip = ambrel::load_mono_16k(CLIP);

        // The library alone: the whole run as its own example makes it.
        ambrel::WhisperCppRuntime runtime(QStringList{LIBRARY_DIR});
        const ambrel::Outcome<const ambrel::ParakeetApi*> api = runtime.parakeet();
        if (!api) {
            std::fprintf(stderr, "%s\n", qPrintable(api.error()));
            return 1;
        }
        void* ctx = (*api)->parakeet_init_from_file_with_params(QFile::encodeName(model).constData(),
                                                                 (*api)->parakeet_context_default_params());
        if (!ctx) {
            std::fprintf(stderr, "the library could not load %s\n", qPrintable(model));
            return 1;
        }
        const auto library_run = [&] {
            ambrel::ParakeetFullParams params = (*api)->parakeet_full_default_params(ambrel::PARAKEET_SAMPLING_GREEDY);
            params.n_threads = threads;
            const auto start = ambrel::bench::Clock::now();
            if ((*api)->parakeet_full(ctx, params, clip.data(), int(clip.size())) != 0)
                throw std::runtime_error("parakeet_full failed");
            return ambrel::bench::seconds_since(start);
        };

        // Ambrel's engine, the model loaded before the first timing.
        ambrel::WhisperModelManager manager(QFileInfo(model).absolutePath(), QString());
        ambrel::WhisperEngine engine(&manager, nullptr, QStringList{LIBRARY_DIR});
        const ambrel::WhisperLoadOptions options{threads, QFileInfo(model).fileName(), false, std::nullopt,
                                                 std::nullopt, false, std::nullopt};
        if (const auto ready = engine.ensure_ready(options); !ready) {
            std::fprintf(stderr, "the engine could not load %s: %s\n", qPrintable(model), qPrintable(ready.error()));
            return 1;
        }
        qsizetype words = 0;
        const auto engine_run = [&] {
            const auto start = ambrel::bench::Clock::now();
            const auto result = engine.transcribe_pcm(ambrel::PcmView::of(clip), options);
            const double seconds = ambrel::bench::seconds_since(start);
            if (!result)
                throw std::runtime_error(result.error().toStdString());
            words = 0;
            for (const ambrel::ResultSegment& segment : result->segments)
                words += segment.words.size();
            return seconds;
        };

        library_run();  // warm both up: first runs page the weights in
        engine_run();
        std::vector<double> library_s, engine_s, ratios;
        for (int round = 0; round < rounds; ++round) {
            library_s.push_back(library_run());
            engine_s.push_back(engine_run());
            ratios.push_back(engine_s.back() / library_s.back());
        }
        (*api)->parakeet_free(ctx);

        std::printf("model            %s\n", qPrintable(QFileInfo(model).fileName()));
        std::printf("clip             %.1f s, %d threads, %d rounds\n", clip.size() / 16000.0, threads, rounds);
        std::printf("parakeet_full    %.4f s (median)\n", median(library_s));
        std::printf("Ambrel's engine  %.4f s (median), %lld words\n", median(engine_s), static_cast<long long>(words));
        std::printf("overhead         %+.1f %% (median of the pairs; target at most +5 %%)\n",
                    (median(ratios) - 1.0) * 100.0);
        std::printf("peak memory      %.0f MB\n", ambrel::bench::peak_rss_mb());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
