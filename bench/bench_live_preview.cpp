// Live preview overhead: passes over a full 15-second window (the recorder's
// 80 ms chunks) on the stand-in recogniser with a zero-delay script. For each
// pass, the time from the tick to state_changed, minus the time spent inside
// whisper_full, is what the service, the task runner and the engine add around
// the library call. Target: under 20 ms (median). Also prints how long the tick
// itself holds the GUI thread (joining the window and submitting the pass).

#include "bench_support.h"
#include "standin_engine.h"
#include "native/whisper_cpp_runtime.h"
#include "services/live_transcription_service.h"
#include "support/standin_script.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRounds = 50;
constexpr qsizetype kChunkBytes = 2560;  // 80 ms, as the recorder delivers them
constexpr int kFedSeconds = 20;

using ambrel::bench::Clock;

double ms_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Figures {
    std::vector<double> values;

    double min() const { return *std::min_element(values.begin(), values.end()); }
    double max() const { return *std::max_element(values.begin(), values.end()); }
    double median() const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    void print(const char* name) const
    {
        std::printf("%-34s min %7.3f  median %7.3f  max %7.3f ms\n", name, min(), median(), max());
    }
};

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
    script.segments = {{0, 700, " Hello there,"}, {700, 1500, " this is the live preview."}};
    const auto setup = ambrel::bench::make_standin_engine(root.filePath("models"), "bench.bin", script);
    if (!setup)
        return 1;
    ambrel::WhisperEngine* engine = setup->engine.get();
    const ambrel::test::StandinInspector seen(engine->runtime().lib());

    // An abort check as the application hands one in, asked throughout each pass.
    ambrel::LiveTranscriptionService service(engine, nullptr, [] { return false; });
    service.configure({4, QStringLiteral("bench.bin"), false, std::nullopt, std::nullopt, false, std::nullopt});
    service.start();
    auto* timer = service.findChild<QTimer*>(QStringLiteral("live_preview_tick"));
    timer->stop();  // the benchmark fires the ticks

    QByteArray chunk(kChunkBytes, '\0');
    for (qsizetype i = 0; i < kChunkBytes; i += 2)
        chunk[i + 1] = static_cast<char>(i % 64);  // some non-zero samples
    for (qsizetype fed = 0; fed < qsizetype{kFedSeconds} * ambrel::SAMPLE_RATE * 2; fed += kChunkBytes)
        service.on_chunk(chunk);
    const qsizetype window = ambrel::LiveTranscriptionService::WINDOW_BYTES / kChunkBytes * kChunkBytes;

    QEventLoop loop;
    QObject::connect(&service, &ambrel::LiveTranscriptionService::state_changed, &loop, &QEventLoop::quit);
    auto pass = [&] {
        QMetaObject::invokeMethod(timer, "timeout");
        const auto submitted = Clock::now();
        loop.exec();
        return submitted;
    };

    pass();  // loads the model
    if (service.state().kind != ambrel::LiveKind::Running || service.state().text.isEmpty()) {
        std::fprintf(stderr, "the first pass gave no text: %s\n", qPrintable(engine->status().message.value_or("?")));
        return 1;
    }
    const int window_samples = seen.last_samples().size();
    std::printf("window: %d samples (%.2f s, %lld bytes in %lld chunks of 80 ms)\n", window_samples,
                window_samples / double(ambrel::SAMPLE_RATE), static_cast<long long>(window),
                static_cast<long long>(window / kChunkBytes));

    Figures total, library, outside, tick;
    for (int round = 0; round < kRounds; ++round) {
        const int library_us_before = seen.count("full_us");
        const auto start = Clock::now();
        const auto submitted = pass();
        const auto done = Clock::now();
        const double in_library = (seen.count("full_us") - library_us_before) / 1000.0;
        total.values.push_back(ms_between(start, done));
        library.values.push_back(in_library);
        outside.values.push_back(ms_between(start, done) - in_library);
        tick.values.push_back(ms_between(start, submitted));
    }

    std::printf("%d passes:\n", kRounds);
    total.print("tick to state_changed");
    library.print("inside whisper_full (stand-in)");
    outside.print("outside the library call");
    tick.print("tick on the GUI thread");
    const double median = outside.median();
    std::printf("outside the library call, median: %.3f ms (target < 20 ms) %s\n", median,
                median < 20.0 ? "PASS" : "MISS");
    return 0;
}
