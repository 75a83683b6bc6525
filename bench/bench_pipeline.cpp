// Stop → history entry, step by step: a recording from a scripted microphone (the
// 11 s speech sample, cut to the recording's length) through the window's
// controllers, the bundled speech library and a model of the real tiny model's
// dimensions (random weights), 2 threads. Prints the median of each step over
// the warm rounds, and the first (cold) round's model load. Target: the steps
// outside the recogniser's run add at most 100 ms in all.
//
// With --long it prints instead stop → entry for recordings of 10 s, 60 s and
// 300 s (the speech sample with a second of silence after each time, fed in real
// time), transcribed in pieces while they go on and, as a job handed only the
// file at stop does, whole. Target: at most 2 s with pieces, whatever the length.
//
//   bench_pipeline [SECONDS]   the recording's length (default 10)
//   bench_pipeline --long [--pieces-only] [--language-detected] [--small-model] [SECONDS...]
//                         (default 10 60 300, language set, the tiny model's dimensions)

#include "bench_support.h"
#include "catalogue/detector_model.h"
#include "catalogue/speech_models.h"
#include "context/application_context.h"
#include "controllers/history_controller.h"
#include "controllers/recording_controller.h"
#include "controllers/status_messages.h"
#include "controllers/transcription_jobs.h"
#include "audio/mono_16k_stream.h"
#include "services/audio_recorder.h"
#include "services/recording_pieces.h"
#include "stores/settings_store.h"
#include "support/audio_formats.h"
#include "support/scripted_audio_input.h"
#include "support/test_files.h"
#include "support/whisper_model_writer.h"
#include "utils/task_runner.h"

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ambrel;

namespace {

constexpr int kWarmRounds = 5;

struct Round {
    double stop_ms = 0;    // the tap that stops: the source stopped, the job handed over
    JobTimes job;
    double report_ms = 0;  // from stop to the job's end on the window's thread
    double view_ms = 0;    // from the job's end to the history view with the entry (the view
                           // may have it first: the store announces it from the job's thread)
    double total_ms = 0;   // stop → the entry shown
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void wait_for(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QByteArray pcm16(const std::vector<float>& samples)
{
    QByteArray bytes(qsizetype(samples.size() * 2), Qt::Uninitialized);
    auto* out = reinterpret_cast<qint16*>(bytes.data());
    for (std::size_t i = 0; i < samples.size(); ++i)
        out[i] = qint16(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f);
    return bytes;
}

// A user's folders with the model, the detector when asked for, and these settings.
// The written model: the real tiny model's dimensions, but for the decoder's
// positions (448 there; the other benchmarks' written models have 64).
test::TinyWhisperModel tiny_dimensions(int text_ctx = 448)
{
    test::TinyWhisperModel tiny;
    tiny.n_state = 384;
    tiny.n_head = 6;
    tiny.n_audio_layer = 4;
    tiny.n_text_layer = 4;
    tiny.n_text_ctx = text_ctx;
    tiny.language = QStringLiteral("en");
    return tiny;
}

bool make_home(const QTemporaryDir& home, const QByteArray& settings, bool with_detector,
               const test::TinyWhisperModel& tiny = tiny_dimensions())
{
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
    QString error;
    const QString models = home.filePath("data/Ambrel/whisper-models/");
    if (!test::write_whisper_model(models + DEFAULT_MODEL_NAME, tiny, &error)) {
        std::fprintf(stderr, "no model: %s\n", qPrintable(error));
        return false;
    }
    if (with_detector && !QFile::copy(QStringLiteral(AMBREL_DETECTOR_MODEL), models + DETECTOR_MODEL_NAME))
        return false;
    return test::write_file(home.filePath("data/Ambrel/settings.json"),
                            "{\"whisper_threads\": 2, \"enable_live_transcription\": false, " + settings + "}");
}

// The window's recording path without the window, on a scripted microphone.
struct Rig {
    test::ScriptedInput* input;
    ApplicationContext ctx;
    TaskRunner runner;
    StatusMessages messages;
    TranscriptionJobs jobs{&ctx, &runner, &messages, nullptr, nullptr};
    RecordingController recording{&ctx, &jobs, &messages};

    explicit Rig(std::unique_ptr<test::ScriptedInput> scripted = microphone())
        : input(scripted.get()), ctx(std::move(scripted))
    {
    }
    static std::unique_ptr<test::ScriptedInput> microphone()
    {
        auto scripted = std::make_unique<test::ScriptedInput>();
        scripted->format = test::audio_format(16000, 1, QAudioFormat::Int16);
        return scripted;
    }
};

// One configuration: every step's median over the warm rounds.
bool run(const QString& label, const QByteArray& settings, const QByteArray& audio, bool with_detector)
{
    QTemporaryDir home;
    if (!make_home(home, settings, with_detector))
        return false;
    Rig rig;
    auto& [input, ctx, runner, messages, jobs, recording] = rig;
    HistoryController history(&ctx, &messages, nullptr, nullptr);

    std::optional<TranscriptionReport> ended;
    QElapsedTimer clock;
    double ended_at = 0;
    double shown_at = 0;
    int shown = 0;
    QObject::connect(&jobs, &TranscriptionJobs::job_ended, [&](const TranscriptionReport& report) {
        ended = report;
        ended_at = double(clock.nsecsElapsed()) / 1e6;
    });
    QObject::connect(&history, &HistoryController::view_changed,
                     [&](const QList<TranscriptionEntry>&, bool, HistoryTab, int active, int, const QSet<QString>&) {
                         if (active > shown) {
                             shown = active;
                             shown_at = double(clock.nsecsElapsed()) / 1e6;
                         }
                     });
    history.refresh();

    std::vector<Round> rounds;
    double cold_load_ms = 0;
    for (int round = 0; round <= kWarmRounds; ++round) {
        recording.toggle();
        wait_for([&] { return bool(input->stream); });
        input->stream->feed(audio);
        // As after a recording of that length: the file written up to its last second.
        QElapsedTimer settle;
        settle.start();
        wait_for([&] { return settle.elapsed() > 1200; });
        ended.reset();
        const int before = shown;
        clock.start();
        recording.toggle();
        Round r;
        r.stop_ms = double(clock.nsecsElapsed()) / 1e6;
        wait_for([&] { return ended.has_value() && shown > before; });
        if (!ended->created) {
            std::fprintf(stderr, "%s: no entry: %s\n", qPrintable(label), qPrintable(ended->error));
            return false;
        }
        r.job = ended->times;
        r.report_ms = ended_at;
        r.view_ms = shown_at - ended_at;
        r.total_ms = shown_at;
        if (round == 0)
            cold_load_ms = r.job.load_ms;
        else
            rounds.push_back(r);
    }

    const auto med = [&](auto field) {
        std::vector<double> values;
        for (const Round& r : rounds)
            values.push_back(field(r));
        return median(values);
    };
    const double stop = med([](const Round& r) { return r.stop_ms; });
    const double written = med([](const Round& r) { return r.job.written_ms; });
    const double handover = med([](const Round& r) { return r.job.handover_ms; });
    const double read = med([](const Round& r) { return r.job.read_ms; });
    const double load = med([](const Round& r) { return r.job.load_ms; });
    const double detect = med([](const Round& r) { return r.job.detect_ms; });
    const double library = med([](const Round& r) { return r.job.library_ms; });
    const double keep = med([](const Round& r) { return r.job.keep_ms; });
    const double written_history = med([](const Round& r) { return r.job.history_ms; });
    const double view = med([](const Round& r) { return r.view_ms; });
    const double total = med([](const Round& r) { return r.total_ms; });
    // Per round, then the median: medians of different rounds do not subtract.
    const double outside = med([](const Round& r) { return r.total_ms - r.job.library_ms - r.job.detect_ms; });
    std::printf("%s\n", qPrintable(label));
    std::printf("  stop the source, hand the job over  %8.1f ms\n", stop);
    std::printf("  wait for the writer                 %8.1f ms\n", written);
    std::printf("  job start on the pool               %8.1f ms\n", handover);
    std::printf("  model ready (warm; cold %.0f ms)    %8.1f ms\n", cold_load_ms, load);
    std::printf("  read the audio                      %8.1f ms\n", read);
    std::printf("  voice detection                     %8.1f ms\n", detect);
    std::printf("  the recogniser                      %8.1f ms\n", library);
    std::printf("  keep the audio                      %8.1f ms\n", keep);
    std::printf("  write the history                   %8.1f ms\n", written_history);
    std::printf("  the history view                    %8.1f ms\n", view);
    std::printf("  stop -> entry shown                 %8.1f ms\n", total);
    std::printf("  outside the recogniser and detector %8.1f ms (target: at most 100)\n\n", outside);
    return true;
}

// Stop → entry for one recording fed in real time; with `pieces` as the record
// button does it, else handed to the job whole at stop. Negative when it failed.
struct LongRun {
    bool whole = true;             // also handed to the job whole at stop
    bool detect_language = false;  // else the language is set
    bool small_model = false;      // the model writer's own small dimensions
};

double stop_to_entry(const QByteArray& audio, bool pieces, const LongRun& how, int* pieces_done)
{
    QTemporaryDir home;
    const QByteArray settings =
        how.detect_language ? "\"skip_silence\": true" : "\"skip_silence\": true, \"language\": \"en\"";
    test::TinyWhisperModel small;
    small.language = QStringLiteral("en");
    if (!make_home(home, settings, true, how.small_model ? small : tiny_dimensions(64)))
        return -1;
    Rig rig;
    auto& [input, ctx, runner, messages, jobs, recording] = rig;
    std::optional<TranscriptionReport> ended;
    QElapsedTimer clock;
    double ended_at = 0;
    QObject::connect(&jobs, &TranscriptionJobs::job_ended, [&](const TranscriptionReport& report) {
        ended = report;
        ended_at = double(clock.nsecsElapsed()) / 1e6;
    });
    ctx.engine->ensure_ready(load_options_for(ctx.settings_store->state()));

    if (!recording.start())
        return -1;
    wait_for([&] { return bool(input->stream); });
    constexpr qsizetype block = 1600 * 2;  // 100 ms, as a device delivers it
    QElapsedTimer real_time;
    real_time.start();
    for (qsizetype offset = 0; offset < audio.size(); offset += block) {
        input->stream->feed(audio.mid(offset, block));
        const qint64 due = (offset + block) / 32;  // ms of audio fed so far
        wait_for([&] { return !pieces || real_time.elapsed() >= due; });
    }
    // As after a recording of that length: the file written up to its last second.
    wait_for([&] { return real_time.elapsed() >= (pieces ? audio.size() / 32 : 0) + 1200; });
    clock.start();
    if (pieces) {
        recording.stop();
    } else {
        const Outcome<StoppedRecording> stopped = ctx.recorder->stop_recording();
        if (!stopped)
            return -1;
        TranscriptionRequest request;
        request.source = EntrySource::Microphone;
        request.file_path = stopped->file_path;
        request.duration_ms = stopped->duration_ms;
        request.written = stopped->written;
        jobs.submit(request);
    }
    wait_for([&] { return ended.has_value(); });
    if (!ended->created) {
        std::fprintf(stderr, "no entry: %s\n", qPrintable(ended->error));
        return -1;
    }
    *pieces_done = ended->request.pieces ? int(ended->request.pieces->finished_pieces()) : 0;
    return ended_at;
}

bool run_long(const std::vector<float>& speech, const QList<int>& lengths, const LongRun& how)
{
    std::printf("Stop to history entry, recordings fed in real time (speech sample, 1 s pause after each),\n"
                "voice detection on, language %s, 2 threads, %s\n\n",
                how.detect_language ? "detected" : "set (en)",
                how.small_model ? "the model writer's small model" : "a model of the tiny model's dimensions");
    std::printf("  length   whole at stop   in pieces   pieces\n");
    std::vector<float> with_pauses = speech;
    with_pauses.resize(with_pauses.size() + 16000, 0.0f);
    bool ok = true;
    for (const int seconds : lengths) {
        std::vector<float> samples;
        while (samples.size() < std::size_t(seconds) * 16000)
            samples.insert(samples.end(), with_pauses.begin(), with_pauses.end());
        samples.resize(std::size_t(seconds) * 16000);
        const QByteArray audio = pcm16(samples);
        int unused = 0;
        int pieces = 0;
        const double whole = how.whole ? stop_to_entry(audio, false, how, &unused) : 0;
        const double pieced = stop_to_entry(audio, true, how, &pieces);
        ok = ok && whole >= 0 && pieced >= 0;
        if (!how.whole) {
            std::printf("  %4d s               -   %6.0f ms   %6d\n", seconds, pieced, pieces);
            std::fflush(stdout);
            continue;
        }
        std::printf("  %4d s   %10.0f ms   %6.0f ms   %6d\n", seconds, whole, pieced, pieces);
        std::fflush(stdout);
    }
    std::printf("\n  target: at most 2000 ms in pieces, whatever the length\n");
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("AMBREL_WHISPER_LIB_DIR", AMBREL_REAL_WHISPER_DIR);
    QGuiApplication app(argc, argv);
    std::vector<float> speech = load_mono_16k(QStringLiteral(AMBREL_WHISPER_SAMPLES_DIR "/jfk.wav"));
    if (argc > 1 && QByteArray(argv[1]) == "--long") {
        QList<int> lengths;
        LongRun how;
        for (int i = 2; i < argc; ++i) {
            if (QByteArray(argv[i]) == "--pieces-only")
                how.whole = false;
            else if (QByteArray(argv[i]) == "--language-detected")
                how.detect_language = true;
            else if (QByteArray(argv[i]) == "--small-model")
                how.small_model = true;
            else
                lengths << std::max(1, atoi(argv[i]));
        }
        return run_long(speech, lengths.isEmpty() ? QList<int>{10, 60, 300} : lengths, how) ? 0 : 1;
    }
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    std::vector<float> samples;
    while (samples.size() < std::size_t(seconds) * 16000)
        samples.insert(samples.end(), speech.begin(), speech.end());
    samples.resize(std::size_t(seconds) * 16000);
    const QByteArray audio = pcm16(samples);
    std::printf("A %d s recording, stop to history entry, median of %d warm rounds\n\n", seconds, kWarmRounds);
    bool ok = run(QStringLiteral("language detected, voice detection on"), "\"skip_silence\": true", audio, true);
    ok = run(QStringLiteral("language set (en), voice detection on"), "\"skip_silence\": true, \"language\": \"en\"",
             audio, true) && ok;
    ok = run(QStringLiteral("language set (en), voice detection off"), "\"skip_silence\": false, \"language\": \"en\"",
             audio, false) && ok;
    return ok ? 0 : 1;
}
