// Long audio through Ambrel's engine with a Parakeet model of the published
// dimensions (TDT 0.6B v3, q8_0, random weights): speech with pauses (jfk.wav and a
// second of silence, over and over) of each length, voice detection on, 2 threads.
// Each length runs in a child process of its own, so its peak memory is its own;
// loading the model is left out of the time. Targets on this 2-core machine: at most
// 0.3 s of work per second of audio and at most 1.2 GB at every length.
//
//   bench_long_parakeet [MODEL] [MINUTES ...]
//
// Without MODEL (or with "-") the model is written into a temporary folder first;
// the lengths default to 1, 5 and 60 minutes. Random weights make the decoder's work
// arbitrary; the encoder's, which grows with each run's length, is real.

#include "audio/mono_16k_stream.h"
#include "bench_support.h"
#include "services/whisper_engine.h"
#include "services/whisper_load_options.h"
#include "services/whisper_model_manager.h"
#include "support/parakeet_model_writer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

const QString CLIP = QStringLiteral(AMBREL_WHISPER_SAMPLES_DIR "/jfk.wav");
const QString LIBRARY_DIR = QStringLiteral(AMBREL_BUNDLED_LIB_DIR);
const QString DETECTOR = QStringLiteral(AMBREL_DETECTOR_MODEL);
const char* const kRunFlag = "--run";
constexpr int kThreads = 2;

// The child: one length through the engine; prints "seconds PEAK_MB WORDS".
int run_one(const QString& model, double minutes)
{
    const std::vector<float> audio = ambrel::bench::speech_with_pauses(ambrel::load_mono_16k(CLIP), minutes);

    ambrel::WhisperModelManager manager(QFileInfo(model).absolutePath(), QString());
    ambrel::WhisperEngine engine(&manager, nullptr, QStringList{LIBRARY_DIR});
    const ambrel::WhisperLoadOptions options{kThreads, QFileInfo(model).fileName(), false, std::nullopt,
                                             std::nullopt, true, DETECTOR};
    if (const auto ready = engine.ensure_ready(options); !ready) {
        std::fprintf(stderr, "%s\n", qPrintable(ready.error()));
        return 1;
    }
    const auto start = ambrel::bench::Clock::now();
    const ambrel::WhisperEngine::Result result = engine.transcribe_pcm(ambrel::PcmView::of(audio), options);
    const double seconds = ambrel::bench::seconds_since(start);
    if (!result) {
        std::fprintf(stderr, "%s\n", qPrintable(result.error()));
        return 1;
    }
    qsizetype words = 0;
    for (const ambrel::ResultSegment& segment : result->segments)
        words += segment.words.size();
    std::printf("%.3f %.0f %lld\n", seconds, ambrel::bench::peak_memory_mb(), static_cast<long long>(words));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    try {
        if (args.size() == 4 && args.at(1) == QLatin1String(kRunFlag))
            return run_one(args.at(2), args.at(3).toDouble());

        QTemporaryDir temporary;
        QString model = args.size() > 1 ? args.at(1) : QStringLiteral("-");
        if (model == QLatin1String("-")) {
            model = temporary.filePath(QStringLiteral("ggml-parakeet-tdt-0.6b-v3-q8_0.bin"));
            QString error;
            if (!ambrel::test::write_parakeet_model(model, {}, &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
        }
        QList<double> lengths;
        for (int i = 2; i < args.size(); ++i)
            lengths << args.at(i).toDouble();
        if (lengths.isEmpty())
            lengths = {1, 5, 60};

        std::printf("Parakeet TDT 0.6B v3 (q8_0, random weights), %d threads, voice detection on\n", kThreads);
        std::printf("%8s %10s %14s %9s %7s\n", "minutes", "work s", "s per s audio", "peak MB", "words");
        int failures = 0;
        for (const double minutes : lengths) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                        {QLatin1String(kRunFlag), QFileInfo(model).absoluteFilePath(), QString::number(minutes)});
            if (!child.waitForFinished(-1) || child.exitCode() != 0) {
                std::fprintf(stderr, "%g min failed: %s\n", minutes, child.readAllStandardError().constData());
                ++failures;
                continue;
            }
            const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
            if (figures.size() != 3) {
                ++failures;
                continue;
            }
            const double seconds = figures.at(0).toDouble();
            std::printf("%8g %10.1f %14.3f %9s %7s\n", minutes, seconds, seconds / (minutes * 60),
                        figures.at(1).constData(), figures.at(2).constData());
            std::fflush(stdout);
        }
        return failures == 0 ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
