// What recording each source costs, and how well the mix keeps the two in time,
// against a private PulseAudio server (two null sinks: "speakers", the default
// output, and "vsink", whose monitor is the microphone). Bursts are played into both
// sinks at the same moments every 10 s; in the mixed recording each pair should
// stay together however long it runs.
//
//   bench_recording_sources [seconds per source, default 60]
#include "bench_support.h"
#include "services/audio_recorder.h"
#include "sound_server/system_audio_inputs.h"
#include "support/private_sound_server.h"
#include "support/sink_player.h"
#include "support/test_files.h"
#include "support/tone_analysis.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

using namespace ambrel;
using namespace ambrel::test;

namespace {

// Runs a private sound server, measures the CPU share of the idle process, then records the
// microphone, the system sound and both in turn while tone bursts play into the two sinks. Each
// source gets a fresh recorder and player, and its row shows CPU beyond the idle share and the
// length of audio written. For the mixed recording, the finished file is read back and searched
// for the two tones, whose onsets show how far apart the streams landed.
constexpr int kRate = 16000;
constexpr double kEvery = 10.0;

// User plus system time of all threads of this process; child processes are not counted.
double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Waits inside an event loop, so Qt timers and events are still delivered, which a plain sleep
// would hold up.
void wait_ms(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Silence with a 0.3 s tone at 1 s and every kEvery seconds after; 60 s gives six, at 1, 11 and so
// on to 51. The loop condition keeps the last burst inside the buffer, so the copy cannot run past
// its end.
std::vector<float> bursts(double seconds, double freq)
{
    std::vector<float> out(std::size_t(seconds * kRate), 0.0f);
    for (double at = 1.0; at + 0.3 < seconds; at += kEvery) {
        const std::vector<float> burst = tone(kRate, freq, 0.3, 0.4);
        std::copy(burst.begin(), burst.end(), out.begin() + std::ptrdiff_t(at * kRate));
    }
    return out;
}

const char* name_of(AudioSource source)
{
    switch (source) {
    case AudioSource::Microphone: return "microphone";
    case AudioSource::System: return "system";
    case AudioSource::Both: return "both";
    }
    return "";
}

}  // namespace

int main(int argc, char** argv)
{
    PrivateSoundServer server;
    QCoreApplication app(argc, argv);
    // Text that is not a number becomes 0 and so 15, which still holds two bursts, at 1 and 11 s.
    const int seconds = argc > 1 ? std::max(15, atoi(argv[1])) : 60;
    if (const QString why = server.start(); !why.isEmpty()) {
        std::printf("no private sound server: %s\n", qPrintable(why));
        return 1;
    }
    QProcess::execute(QStringLiteral("pactl"), {"load-module", "module-null-sink", "sink_name=speakers"});
    // execute() blocks until pactl exits, so the load command has finished before its sink is
    // named the default.
    QProcess::execute(QStringLiteral("pactl"), {"set-default-sink", "speakers"});
    SinkPlayer keep_prompt;
    keep_prompt.play({{"speakers", {}}, {"vsink", {}}});
    wait_ms(2500);
    QTemporaryDir dir;

    // The process's own cost with the players running and nothing recorded.
    double start_cpu = cpu_seconds();
    auto start_wall = bench::Clock::now();
    wait_ms(5000);
    const double idle_share = (cpu_seconds() - start_cpu) / bench::seconds_since(start_wall);

    std::printf("recording %d s per source on two cores; idle process: %.2f %% of one core\n", seconds,
                idle_share * 100.0);
    std::printf("%-11s %14s %14s\n", "source", "CPU, % of core", "audio, s");
    for (const AudioSource source : {AudioSource::Microphone, AudioSource::System, AudioSource::Both}) {
        AudioRecorder recorder(dir.path(), &make_system_audio_input);
        SinkPlayer player;
        const Outcome<QString> path = recorder.start_recording(source);
        if (!path) {
            std::printf("%-11s %s\n", name_of(source), qPrintable(path.error()));
            continue;
        }
        // Recording is already running here, so the first burst is not missed. The different
        // pitches let the two sinks be told apart in the mix.
        player.play({{"speakers", bursts(seconds, 440.0)}, {"vsink", bursts(seconds, 1000.0)}});
        start_cpu = cpu_seconds();
        start_wall = bench::Clock::now();
        wait_ms(seconds * 1000);
        // Both readings are taken before stopping, which keeps the cost of finishing the file out
        // of the figure.
        const double wall = bench::seconds_since(start_wall);
        const double cpu = cpu_seconds() - start_cpu;
        const Outcome<StoppedRecording> stopped = recorder.stop_recording();
        player.stop();
        if (!stopped || stopped->written.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            continue;
        // Skips the 44-byte WAV header, leaving the 16-bit samples.
        const std::vector<float> heard = int16_samples(read_file(*path).mid(44));
        std::printf("%-11s %14.2f %14.1f\n", name_of(source), (cpu / wall - idle_share) * 100.0,
                    double(heard.size()) / kRate);
        if (source != AudioSource::Both)
            continue;
        // Each pair of bursts: where each begins in the mix, and how far apart.
        std::printf("  burst at   computer's sound   microphone   apart, ms\n");
        double from = 0.0;
        double worst = 0.0;
        for (;;) {
            // The step below can pass the end of the audio, and subspan() needs an offset within
            // it.
            if (from * kRate >= heard.size())
                break;
            const std::span<const float> rest = std::span(heard).subspan(std::size_t(from * kRate));
            const double a = tone_onset_seconds(rest, kRate, 440.0, 0.2);
            const double b = tone_onset_seconds(rest, kRate, 1000.0, 0.2);
            if (a < 0 || b < 0)
                break;
            // Positive when the computer's sound begins later: onsets of 1.020 and 1.005 s give 15
            // ms.
            const double apart = (a - b) * 1000.0;
            worst = std::max(worst, std::abs(apart));
            std::printf("  %8.1f   %16.3f   %10.3f   %9.1f\n", from + std::min(a, b), from + a, from + b, apart);
            // Onsets are relative to `from`. One second past the later one clears the 0.3 s burst
            // and stays well short of the next pair.
            from += std::max(a, b) + 1.0;
        }
        std::printf("  largest distance between a pair: %.1f ms\n", worst);
    }
    keep_prompt.stop();
    server.stop();
    return 0;
}
