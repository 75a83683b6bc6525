// The spoken language: the same 10-second clip transcribed with the language
// detected and with it named, on the stand-in recogniser. Prints what reached the
// library each way and the time around it (best of several). The stand-in has no
// detection pass to skip; on a real build, naming the language saves the library's
// own detection, one encoder pass per clip and per live preview tick.

#include "bench_support.h"
#include "standin_engine.h"
#include "native/pcm_view.h"
#include "native/whisper_cpp_runtime.h"
#include "services/whisper_load_options.h"
#include "support/standin_script.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int kRounds = 20;
constexpr int kClipSeconds = 10;

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    if (!root.isValid()) {
        std::fprintf(stderr, "no temporary directory\n");
        return 1;
    }
    ambrel::test::Script script;
    script.segments = {{0, 400, " Guten Morgen,"}, {400, 1000, " wie geht es?"}};
    const auto setup = ambrel::bench::make_standin_engine(root.filePath("models"), "bench.bin", script);
    if (!setup)
        return 1;
    ambrel::WhisperEngine* engine = setup->engine.get();
    const ambrel::test::StandinInspector seen(engine->runtime().lib());
    const std::vector<float> clip(16000 * kClipSeconds, 0.01f);

    for (const std::optional<QString>& language : {std::optional<QString>(), std::optional<QString>("de")}) {
        const ambrel::WhisperLoadOptions options{4, QStringLiteral("bench.bin"), false, language, std::nullopt, false, std::nullopt};
        std::vector<double> times;
        for (int round = 0; round < kRounds; ++round) {
            const auto start = ambrel::bench::Clock::now();
            const auto result = engine->transcribe_pcm(ambrel::PcmView::of(clip), options);
            times.push_back(ambrel::bench::seconds_since(start) * 1000.0);
            if (!result) {
                std::fprintf(stderr, "transcription failed: %s\n", qPrintable(result.error()));
                return 1;
            }
        }
        std::sort(times.begin(), times.end());
        const std::optional<QByteArray> reached = seen.full_text("language");
        const bool detects = !reached || *reached == "auto";
        std::printf("%-22s library language %-6s (%s)  best %7.3f  median %7.3f ms\n",
                    language ? qPrintable("named " + *language) : "detected",
                    reached ? reached->constData() : "null",
                    detects ? "the library detects it" : "no detection pass", times.front(),
                    times[times.size() / 2]);
        if (language && reached != std::optional<QByteArray>(language->toUtf8())) {
            std::fprintf(stderr, "the language did not reach the library\n");
            return 1;
        }
    }
    return 0;
}
