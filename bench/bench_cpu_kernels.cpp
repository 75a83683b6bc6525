// The speech library's portable build (every CPU family's kernels, the best chosen
// at run time) against a build tuned for this machine, on the same clip and model,
// both through Ambrel's engine. Target: portable at most 1.05 x tuned.
//
//   bench_cpu_kernels PORTABLE_LIB_DIR TUNED_LIB_DIR [ROUNDS]
//
// A process loads one set of libraries for good, so each measurement is a child
// process of this program; the two builds take turns (A B A B ...) and the ratio is
// taken pair by pair, which holds when the machine's speed drifts.

#include "bench_support.h"
#include "services/whisper_engine.h"
#include "services/whisper_load_options.h"
#include "services/whisper_model_manager.h"
#include "support/whisper_model_writer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

const char* const CHILD_LIB_DIR = "AMBREL_BENCH_LIB_DIR";
const char* const CHILD_MODELS = "AMBREL_BENCH_MODELS";
const QString MODEL_NAME = QStringLiteral("bench.bin");
const QString CLIP = QStringLiteral(AMBREL_WHISPER_SAMPLES_DIR "/jfk.wav");

// One transcription of the clip on the libraries of one folder; prints its seconds.
int run_child()
{
    try {
        ambrel::WhisperModelManager manager(qEnvironmentVariable(CHILD_MODELS), QString());
        ambrel::WhisperEngine engine(&manager, nullptr, QStringList{qEnvironmentVariable(CHILD_LIB_DIR)});
        const ambrel::WhisperLoadOptions options{2, MODEL_NAME, false, QStringLiteral("en"), std::nullopt, false, std::nullopt};
        if (!engine.ensure_ready(options)) {
            std::fprintf(stderr, "the model did not load\n");
            return 1;
        }
        const auto start = ambrel::bench::Clock::now();
        const auto result = engine.transcribe_file(CLIP, options);
        const double seconds = ambrel::bench::seconds_since(start);
        if (!result) {
            std::fprintf(stderr, "transcription failed: %s\n", qPrintable(result.error()));
            return 1;
        }
        std::printf("%.4f\n", seconds);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

double run_once(const QString& lib_dir, const QString& models)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(CHILD_LIB_DIR), lib_dir);
    env.insert(QString::fromLatin1(CHILD_MODELS), models);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(300000) || child.exitCode() != 0) {
        std::fprintf(stderr, "run on %s failed: %s\n", qPrintable(lib_dir),
                     child.readAllStandardError().constData());
        return -1.0;
    }
    return child.readAllStandardOutput().trimmed().toDouble();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(CHILD_LIB_DIR))
        return run_child();
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "Usage: bench_cpu_kernels PORTABLE_LIB_DIR TUNED_LIB_DIR [ROUNDS]\n");
        return 2;
    }
    const int rounds = args.size() > 3 ? std::max(1, args.at(3).toInt()) : 5;

    QTemporaryDir models;
    // The tiny model's shape, so the kernels do a real model's kind of work.
    ambrel::test::TinyWhisperModel shape;
    shape.n_state = 384;
    shape.n_head = 6;
    shape.n_audio_layer = 4;
    shape.n_text_layer = 4;
    QString error;
    if (!ambrel::test::write_whisper_model(models.filePath(MODEL_NAME), shape, &error)) {
        std::fprintf(stderr, "cannot write the model: %s\n", qPrintable(error));
        return 1;
    }

    std::vector<double> portable, tuned, ratios;
    for (int i = 0; i < rounds; ++i) {
        const double a = run_once(args.at(1), models.path());
        const double b = run_once(args.at(2), models.path());
        if (a <= 0 || b <= 0)
            return 1;
        portable.push_back(a);
        tuned.push_back(b);
        ratios.push_back(a / b);
    }
    const double ratio = median(ratios);
    std::printf("clip: jfk.wav (11 s), model: 384 wide, 4+4 layers, 2 threads, %d rounds\n", rounds);
    std::printf("portable (run-time CPU variant): median %.3f s (min %.3f, max %.3f)\n", median(portable),
                *std::min_element(portable.begin(), portable.end()),
                *std::max_element(portable.begin(), portable.end()));
    std::printf("tuned for this machine:          median %.3f s (min %.3f, max %.3f)\n", median(tuned),
                *std::min_element(tuned.begin(), tuned.end()), *std::max_element(tuned.begin(), tuned.end()));
    std::printf("portable / tuned: median %.3f (min %.3f, max %.3f); target at most 1.05: %s\n", ratio,
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                ratio <= 1.05 ? "met" : "NOT met");
    return 0;
}
