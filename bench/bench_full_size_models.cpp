// One 60 s clip (the library's jfk.wav over and over) through models of the real
// dimensions, on the bundled library: Parakeet TDT 0.6B v3 in q8_0 as published,
// Whisper base and small in f16 (the Whisper writer stores f16 only; the catalogue's
// are q5_1). The models are written with random weights into a temporary folder.
// Each model runs in a child process of its own, so its peak memory is its own.
//
//   bench_full_size_models [KEEP_DIR] [ROUNDS]
//
// KEEP_DIR keeps the written models there (and reuses them on the next run). Each
// model runs ROUNDS times (3), a child each; its row is the round of median wall
// time, as ggml's threads spin at their barriers and lose much to a busy core.
// Whisper runs with token timestamps and reads every token back, as Ambrel does for
// the words' times; AMBREL_BENCH_TOKEN_TIMESTAMPS=0 runs it without, for the cost.
//
// Random weights do the encoders' work exactly, but leave the decoders' arbitrary:
// Parakeet emits whatever its random joint network picks (here a token about every
// other encoder frame), and the Whisper writer's decoder follows a fixed grammar of
// a dozen tokens a 30 s window, never looping to its token limit as random Whisper
// weights would. The decoded token counts are printed beside the times.

#include "audio/mono_16k_stream.h"
#include "bench_support.h"
#include "native/parakeet_abi.h"
#include "native/whisper_cpp_runtime.h"
#include "support/parakeet_model_writer.h"
#include "support/whisper_model_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const QString CLIP = QStringLiteral(AMBREL_WHISPER_SAMPLES_DIR "/jfk.wav");
const QString LIBRARY_DIR = QStringLiteral(AMBREL_BUNDLED_LIB_DIR);
constexpr int kClipSeconds = 60;
const char* const kRunFlag = "--run";

struct Model {
    const char* name;
    const char* weights;
    const char* file;
    bool parakeet;
};

const Model kModels[] = {
    {"Parakeet TDT 0.6B v3", "q8_0", "parakeet-tdt-0.6b-v3.bin", true},
    {"Whisper base", "f16", "whisper-base.bin", false},
    {"Whisper small", "f16", "whisper-small.bin", false},
};

// What a child reports, one "key value" a line after this marker.
const QByteArray kReportMarker = "== figures";

std::vector<float> sixty_seconds()
{
    const std::vector<float> speech = ambrel::load_mono_16k(CLIP);
    std::vector<float> clip;
    clip.reserve(std::size_t(kClipSeconds) * 16000);
    while (clip.size() < clip.capacity())
        clip.insert(clip.end(), speech.begin(), speech.begin() + std::min(speech.size(), clip.capacity() - clip.size()));
    return clip;
}

// Both libraries print their totals only through their log (their records hold
// averages per run), so the child collects the log and reads the totals back.
std::string library_log;
void collect_log(int, const char* text, void*)
{
    library_log += text;
}

// Milliseconds per "<what> time = <ms> ms" line of print_timings.
std::map<QString, double> timings_from_log()
{
    std::map<QString, double> ms;
    static const QRegularExpression line(QStringLiteral(R"((\w+) time = +([0-9.]+) ms)"));
    auto it = line.globalMatch(QString::fromStdString(library_log));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        ms[m.captured(1)] = m.captured(2).toDouble();
    }
    return ms;
}

bool token_timestamps()
{
    return qEnvironmentVariable("AMBREL_BENCH_TOKEN_TIMESTAMPS") != QLatin1String("0");
}

template <typename F>
F symbol(const char* name)
{
    void* address = dlsym(RTLD_DEFAULT, name);
    if (!address)
        throw std::runtime_error(std::string("the library lacks ") + name);
    return reinterpret_cast<F>(address);
}

// The child: loads one model, runs the clip once, prints its figures.
int run_model(const QString& kind, const QString& path)
{
    const int threads = std::max(1, QThread::idealThreadCount());
    const std::vector<float> clip = sixty_seconds();
    ambrel::WhisperCppRuntime runtime(QStringList{LIBRARY_DIR});
    const QByteArray file = QFile::encodeName(path);
    double load_s = 0;
    double run_s = 0;
    long long tokens = 0;

    if (kind == QLatin1String("parakeet")) {
        const ambrel::Outcome<const ambrel::ParakeetApi*> api = runtime.parakeet();
        if (!api)
            throw std::runtime_error(api.error().toStdString());
        const ambrel::ParakeetApi& p = **api;
        p.parakeet_log_set(&collect_log, nullptr);
        runtime.api().ggml_log_set(&collect_log, nullptr);
        const auto print_timings = symbol<void (*)(void*)>("parakeet_print_timings");

        auto start = ambrel::bench::Clock::now();
        void* ctx = p.parakeet_init_from_file_with_params(file.constData(), p.parakeet_context_default_params());
        load_s = ambrel::bench::seconds_since(start);
        if (!ctx)
            throw std::runtime_error("the library could not load " + file.toStdString() + "\n" + library_log);
        ambrel::ParakeetFullParams params = p.parakeet_full_default_params(ambrel::PARAKEET_SAMPLING_GREEDY);
        params.n_threads = threads;
        start = ambrel::bench::Clock::now();
        if (p.parakeet_full(ctx, params, clip.data(), int(clip.size())) != 0)
            throw std::runtime_error("parakeet_full failed\n" + library_log);
        run_s = ambrel::bench::seconds_since(start);
        for (int s = 0; s < p.parakeet_full_n_segments(ctx); ++s)
            tokens += p.parakeet_full_n_tokens(ctx, s);
        library_log.clear();
        print_timings(ctx);
        p.parakeet_free(ctx);
    } else {
        const ambrel::WhisperApi& w = runtime.api();
        w.whisper_log_set(&collect_log, nullptr);
        w.ggml_log_set(&collect_log, nullptr);
        const auto print_timings = symbol<void (*)(void*)>("whisper_print_timings");
        const auto n_tokens = symbol<int (*)(void*, int)>("whisper_full_n_tokens");

        auto start = ambrel::bench::Clock::now();
        void* ctx = w.whisper_init_from_file_with_params(file.constData(), runtime.context_default_params());
        load_s = ambrel::bench::seconds_since(start);
        if (!ctx)
            throw std::runtime_error("the library could not load " + file.toStdString() + "\n" + library_log);
        ambrel::WhisperFullParams params = runtime.full_default_params();
        params.n_threads = threads;
        params.print_progress = false;
        params.print_realtime = false;
        params.print_timestamps = false;
        params.token_timestamps = token_timestamps() && w.has_tokens();
        start = ambrel::bench::Clock::now();
        if (w.whisper_full(ctx, params, clip.data(), int(clip.size())) != 0)
            throw std::runtime_error("whisper_full failed\n" + library_log);
        if (params.token_timestamps) {  // read back as the words are
            for (int s = 0; s < w.whisper_full_n_segments(ctx); ++s) {
                for (int t = 0; t < w.whisper_full_n_tokens(ctx, s); ++t) {
                    w.whisper_full_get_token_data(ctx, s, t);
                    w.whisper_full_get_token_text(ctx, s, t);
                }
            }
        }
        run_s = ambrel::bench::seconds_since(start);
        for (int s = 0; s < w.whisper_full_n_segments(ctx); ++s)
            tokens += n_tokens(ctx, s);
        library_log.clear();
        print_timings(ctx);
        w.whisper_free(ctx);
    }

    // Parakeet's decoder is its prediction and joint networks and the choice of
    // token; Whisper's, its decoding passes, prompt, batched passes and sampling.
    std::map<QString, double> ms = timings_from_log();
    const double decoder_ms = ms["sample"] + ms["decode"] + ms["predict"] + ms["batchd"] + ms["prompt"];
    std::printf("%s\n", kReportMarker.constData());
    std::printf("load_s %.3f\nmel_ms %.1f\nencoder_ms %.1f\ndecoder_ms %.1f\nwall_s %.3f\ntokens %lld\npeak_mb %.0f\n",
                load_s, ms["mel"], ms["encode"], decoder_ms, run_s, tokens, ambrel::bench::peak_memory_mb());
    return 0;
}

// Other work on the machine slows these runs many times over, so the figures say how busy it was.
QString load_average()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    if (!load.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(load.readAll().split(' ').mid(0, 3).join(' '));
}

QString cpu_name()
{
    QFile info(QStringLiteral("/proc/cpuinfo"));
    if (info.open(QIODevice::ReadOnly)) {
        for (const QByteArray& l : info.readAll().split('\n')) {
            if (l.startsWith("model name"))
                return QString::fromUtf8(l.mid(l.indexOf(':') + 1).trimmed());
        }
    }
    return QStringLiteral("unknown CPU");
}

// Writes the model unless a kept folder has it already (0 s then); seconds spent,
// or nothing when writing failed.
std::optional<double> write_model(const Model& model, const QString& path)
{
    if (QFileInfo::exists(path))
        return 0.0;
    const auto start = ambrel::bench::Clock::now();
    QString error;
    bool ok = false;
    if (model.parakeet) {
        ok = ambrel::test::write_parakeet_model(path, ambrel::test::ParakeetModelShape{}, &error);
    } else {
        ambrel::test::TinyWhisperModel whisper;
        const bool small = QByteArray(model.name).endsWith("small");
        whisper.n_state = small ? 768 : 512;
        whisper.n_head = small ? 12 : 8;
        whisper.n_audio_layer = small ? 12 : 6;
        whisper.n_text_layer = whisper.n_audio_layer;
        whisper.n_text_ctx = 448;
        ok = ambrel::test::write_whisper_model(path, whisper, &error);
    }
    if (!ok) {
        std::fprintf(stderr, "writing %s failed: %s\n", qPrintable(path), qPrintable(error));
        return std::nullopt;
    }
    return ambrel::bench::seconds_since(start);
}

// One child's figures, or nothing (after printing why) when it failed.
std::optional<std::map<QByteArray, double>> run_child(const Model& model, const QString& path)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QLatin1String(kRunFlag), QLatin1String(model.parakeet ? "parakeet" : "whisper"), path});
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "%s failed:\n%s%s\n", model.name, child.readAllStandardOutput().constData(),
                     child.readAllStandardError().constData());
        return std::nullopt;
    }
    std::map<QByteArray, double> figures;
    const QByteArray out = child.readAllStandardOutput();
    for (const QByteArray& l : out.mid(out.indexOf(kReportMarker)).split('\n')) {
        const QList<QByteArray> pair = l.split(' ');
        if (pair.size() == 2)
            figures[pair.at(0)] = pair.at(1).toDouble();
    }
    return figures;
}

int run_all(const QStringList& args)
{
    const int rounds = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 3;
    std::optional<QTemporaryDir> temporary;
    QString dir;
    if (args.size() > 1) {
        dir = QFileInfo(args.at(1)).absoluteFilePath();
        QDir().mkpath(dir);
    } else {
        temporary.emplace();
        dir = temporary->path();
    }

    std::printf("clip        %d s of jfk.wav repeated, %d threads, %s; the median of %d rounds\n", kClipSeconds,
                std::max(1, QThread::idealThreadCount()), qPrintable(cpu_name()), rounds);
    std::printf("load        %s before (1, 5, 15 min)\n", qPrintable(load_average()));
    std::printf("whisper     token timestamps %s\n", token_timestamps() ? "on, tokens read back" : "off");
    std::printf("weights     random: encoder times are real work; decoder work and token counts are arbitrary\n");
    std::printf("            (Whisper's writer decodes a fixed dozen tokens a 30 s window)\n\n");
    std::printf("%-22s %-7s %8s %8s %7s %7s %11s %11s %8s %7s %8s\n", "model", "weights", "file MB", "write s",
                "load s", "mel ms", "encoder ms", "decoder ms", "wall s", "tokens", "peak MB");
    int failures = 0;
    for (const Model& model : kModels) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(model.file);
        const std::optional<double> written = write_model(model, path);
        if (!written) {
            ++failures;
            continue;
        }
        std::vector<std::map<QByteArray, double>> runs;
        for (int round = 0; round < rounds; ++round) {
            const std::optional<std::map<QByteArray, double>> run = run_child(model, path);
            if (!run)
                break;
            runs.push_back(*run);
        }
        if (runs.size() != std::size_t(rounds)) {
            ++failures;
            continue;
        }
        std::sort(runs.begin(), runs.end(), [](auto& a, auto& b) { return a["wall_s"] < b["wall_s"]; });
        std::map<QByteArray, double>& figures = runs[runs.size() / 2];
        const QByteArray write_s = *written ? QByteArray::number(*written, 'f', 1) : QByteArray("kept");
        std::printf("%-22s %-7s %8.0f %8s %7.2f %7.0f %11.0f %11.0f %8.2f %7.0f %8.0f\n", model.name, model.weights,
                    QFileInfo(path).size() / 1e6, write_s.constData(), figures["load_s"], figures["mel_ms"],
                    figures["encoder_ms"], figures["decoder_ms"], figures["wall_s"], figures["tokens"],
                    figures["peak_mb"]);
        std::fflush(stdout);
    }
    std::printf("load        %s after\n", qPrintable(load_average()));
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 4 && args.at(1) == QLatin1String(kRunFlag))
            return run_model(args.at(2), args.at(3));
        return run_all(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
