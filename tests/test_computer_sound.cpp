// Recording the computer's sound against a real sound server: a private PulseAudio
// server with two null sinks, "speakers" as the default output and "vsink" whose
// monitor is the default input. What is played into each is what the computer plays
// and what the microphone hears.
#include "services/audio_recorder.h"
#include "sound_server/sound_server_check.h"
#include "sound_server/system_audio_inputs.h"
#include "support/private_sound_server.h"
#include "support/scoped_env.h"
#include "support/sink_player.h"
#include "support/test_files.h"
#include "support/tone_analysis.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace ambrel;
using namespace ambrel::test;

namespace {

constexpr int kRate = 16000;
// What the computer plays, and what the microphone hears.
constexpr double kSpeakersHz = 440.0;
constexpr double kRoomHz = 1000.0;

PrivateSoundServer* server = nullptr;

QString pactl(const QStringList& args, QString* out = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), args);
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        return QString::fromLocal8Bit(process.readAllStandardError()).trimmed() + QStringLiteral(" (pactl)");
    if (out)
        *out = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return {};
}

// `seconds` of silence with a `burst_seconds` tone at each of `at`.
std::vector<float> bursts(double seconds, double freq, const std::vector<double>& at, double burst_seconds)
{
    std::vector<float> out(std::size_t(seconds * kRate), 0.0f);
    for (const double start : at) {
        const std::vector<float> burst = tone(kRate, freq, burst_seconds, 0.4);
        std::copy(burst.begin(), burst.end(), out.begin() + std::ptrdiff_t(start * kRate));
    }
    return out;
}

}  // namespace

class ComputerSoundTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QString why_not = server->start();
        if (why_not.startsWith(QStringLiteral("the pulseaudio binary")))
            QSKIP("pulseaudio is not installed (apt-get install pulseaudio pulseaudio-utils)");
        QVERIFY2(why_not.isEmpty(), qPrintable(why_not));
        QString failed = pactl({"load-module", "module-null-sink", "sink_name=speakers"}, &speakers_module_);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        failed = pactl({"set-default-sink", "speakers"});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(dir_.isValid());
        // A null sink without a client of short latency renders 2 s at a time, and its
        // monitor hands audio over as late (a sound card does not): silence played
        // with a short latency throughout keeps both sinks prompt.
        failed = keep_prompt_.play({{"speakers", {}}, {"vsink", {}}});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QTest::qWait(2500);
    }

    void cleanupTestCase()
    {
        player_.stop();
        keep_prompt_.stop();
        server->stop();
    }

    void the_server_counts_as_one_that_records_the_computer()
    {
        QCOMPARE(computer_sound_problem(), QString());
    }

    // A tone into each sink, both at once: each source hears its own.
    void each_source_records_what_it_says_data()
    {
        QTest::addColumn<AudioSource>("source");
        QTest::addColumn<bool>("speakers");
        QTest::addColumn<bool>("room");
        QTest::newRow("microphone") << AudioSource::Microphone << false << true;
        QTest::newRow("system") << AudioSource::System << true << false;
        QTest::newRow("both") << AudioSource::Both << true << true;
    }
    void each_source_records_what_it_says()
    {
        QFETCH(AudioSource, source);
        QFETCH(bool, speakers);
        QFETCH(bool, room);
        const QString failed = player_.play({{"speakers", tone(kRate, kSpeakersHz, 30.0, 0.4)},
                                             {"vsink", tone(kRate, kRoomHz, 30.0, 0.4)}});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const std::vector<float> heard = _record(source, 3000);
        player_.stop();
        // The virtual microphone may start late; the last second is heard by every source.
        QVERIFY2(heard.size() > kRate * 2, qPrintable(QString::number(heard.size())));
        const std::span<const float> tail = std::span(heard).last(kRate);
        // Measured over quarter seconds: the mix follows the two devices' clocks with
        // pitch changes of a few hundredths of a percent, which a longer window would
        // count as a weaker tone.
        auto level = [&](double freq) {
            double sum = 0.0;
            for (std::size_t at = 0; at < tail.size(); at += kRate / 4)
                sum += tone_amplitude(tail.subspan(at, kRate / 4), kRate, freq);
            return sum / 4.0;
        };
        const double speakers_level = level(kSpeakersHz);
        const double room_level = level(kRoomHz);
        qInfo("440 Hz at %.3f, 1000 Hz at %.3f", speakers_level, room_level);
        QCOMPARE(speakers_level > 0.2, speakers);
        QCOMPARE(room_level > 0.2, room);
        QVERIFY(speakers ? speakers_level > 0.2 : speakers_level < 0.01);
        QVERIFY(room ? room_level > 0.2 : room_level < 0.01);
    }

    // Played into both sinks at the same moments, the two bursts come out of the mix
    // at the same moments too, and as far apart as they were played.
    void both_keeps_what_was_played_together_in_time()
    {
        std::vector<float> heard;
        const std::vector<double> at{1.5, 3.5};
        auto play = [&] {
            const QString failed = player_.play({{"speakers", bursts(6.0, kSpeakersHz, at, 0.3)},
                                                 {"vsink", bursts(6.0, kRoomHz, at, 0.3)}});
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
        };
        heard = _record(AudioSource::Both, 6500, 500, play);
        player_.stop();
        QVERIFY(!heard.empty());
        double first_speakers = -1.0;
        double first_room = -1.0;
        for (std::size_t i = 0; i < at.size(); ++i) {
            // Each burst looked for after the one before.
            const double from = i == 0 ? 0.0 : std::max(first_speakers, first_room) + 1.0;
            const std::span<const float> rest = std::span(heard).subspan(std::size_t(from * kRate));
            const double speakers = from + tone_onset_seconds(rest, kRate, kSpeakersHz, 0.2);
            const double room = from + tone_onset_seconds(rest, kRate, kRoomHz, 0.2);
            qInfo("burst %zu: computer's sound at %.3f s, microphone at %.3f s, %.1f ms apart", i, speakers, room,
                  (speakers - room) * 1000.0);
            QVERIFY2(speakers >= from && room >= from, "a burst is missing");
            QVERIFY2(std::abs(speakers - room) < 0.050, "more than 50 ms apart");
            if (i == 0) {
                first_speakers = speakers;
                first_room = room;
            } else {
                QVERIFY(std::abs((speakers - first_speakers) - (at[1] - at[0])) < 0.050);
                QVERIFY(std::abs((room - first_room) - (at[1] - at[0])) < 0.050);
            }
        }
    }

    // Without a server that answers, neither computer-sound choice starts, and the
    // check says why. A server that takes the connection and then says nothing is
    // given up on after a while rather than waited for.
    void no_sound_server_is_said_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("error");
        QTest::newRow("none") << false << QStringLiteral("No sound server is running (PulseAudio or PipeWire).");
        QTest::newRow("one that never answers") << true << QStringLiteral("The sound server does not answer.");
    }
    void no_sound_server_is_said()
    {
        QFETCH(bool, listening);
        QFETCH(QString, error);
        const QString socket = dir_.filePath(QStringLiteral("silent-server"));
        // Listening, the kernel takes the connection into its queue; nobody answers it.
        QLocalServer silent;
        if (listening)
            QVERIFY(silent.listen(socket));
        const ScopedEnv nowhere("PULSE_SERVER", QByteArray("unix:") + QFile::encodeName(socket));
        QCOMPARE(computer_sound_problem(),
                 QStringLiteral("Recording the computer's sound needs a PulseAudio or PipeWire sound server."));
        AudioRecorder recorder(dir_.path(), &make_system_audio_input);
        for (const AudioSource source : {AudioSource::System, AudioSource::Both}) {
            const Outcome<QString> started = recorder.start_recording(source);
            QVERIFY(!started);
            QCOMPARE(started.error(), error);
        }
        QCOMPARE(recorder.state().kind, RecordingKind::Idle);
    }

    // A device removed mid-recording ends the recording by itself, says which one went
    // and hands over what was captured, its file complete. Last: it takes the
    // speakers, then the microphone, away.
    void a_vanished_device_interrupts_the_recording_data()
    {
        QTest::addColumn<AudioSource>("source");
        QTest::addColumn<bool>("output");
        QTest::addColumn<QString>("reason");
        QTest::newRow("the output, recording it") << AudioSource::System << true
                                                  << QStringLiteral("The computer's sound was disconnected.");
        QTest::newRow("the microphone, recording both") << AudioSource::Both << false
                                                        << QStringLiteral("The microphone was disconnected.");
    }
    void a_vanished_device_interrupts_the_recording()
    {
        QFETCH(AudioSource, source);
        QFETCH(bool, output);
        QFETCH(QString, reason);
        AudioRecorder recorder(dir_.path(), &make_system_audio_input);
        QSignalSpy interrupted(&recorder, &AudioRecorder::recording_interrupted);
        const Outcome<QString> path = recorder.start_recording(source);
        QVERIFY2(path, qPrintable(path.error()));
        QTest::qWait(800);
        const QString failed = pactl({"unload-module", output ? speakers_module_ : QStringLiteral("module-remap-source")});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        QTRY_COMPARE_WITH_TIMEOUT(interrupted.count(), 1, 10000);
        QCOMPARE(interrupted.at(0).at(1).toString(), reason);
        QCOMPARE(recorder.state().kind, RecordingKind::Idle);
        const auto stopped = interrupted.at(0).at(0).value<StoppedRecording>();
        QCOMPARE(stopped.file_path, *path);
        QVERIFY(stopped.written.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
        QCOMPARE(stopped.written.get(), std::optional<QString>());
        const QByteArray file = read_file(*path);
        // About the 0.8 s before the device went.
        QVERIFY2(file.size() > 44 + kRate, qPrintable(QString::number(file.size())));
    }

    // The whole server going ends the recording with that said. Last of all.
    void a_stopped_server_interrupts_the_recording()
    {
        AudioRecorder recorder(dir_.path(), &make_system_audio_input);
        QSignalSpy interrupted(&recorder, &AudioRecorder::recording_interrupted);
        const Outcome<QString> path = recorder.start_recording(AudioSource::System);
        QVERIFY2(path, qPrintable(path.error()));
        QTest::qWait(500);
        keep_prompt_.stop();
        server->stop();

        QTRY_COMPARE_WITH_TIMEOUT(interrupted.count(), 1, 10000);
        QCOMPARE(interrupted.at(0).at(1).toString(), QStringLiteral("The sound server stopped."));
        const auto stopped = interrupted.at(0).at(0).value<StoppedRecording>();
        QVERIFY(stopped.written.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
        QCOMPARE(stopped.written.get(), std::optional<QString>());
    }

private:
    QTemporaryDir dir_;
    SinkPlayer keep_prompt_;
    SinkPlayer player_;
    QString speakers_module_;

    // Records `source` for `ms`, calling `during` `after_ms` in; the samples.
    std::vector<float> _record(AudioSource source, int ms, int after_ms = 0, const std::function<void()>& during = {})
    {
        AudioRecorder recorder(dir_.path(), &make_system_audio_input);
        const Outcome<QString> path = recorder.start_recording(source);
        if (!path) {
            qWarning("%s", qPrintable(path.error()));
            return {};
        }
        QTest::qWait(after_ms);
        if (during)
            during();
        QTest::qWait(ms - after_ms);
        const Outcome<StoppedRecording> stopped = recorder.stop_recording();
        if (!stopped || stopped->written.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            return {};
        return int16_samples(read_file(*path).mid(44));
    }
};

// The server's environment must be in place before Qt Multimedia first looks for
// devices, so it is set before the application object exists.
int main(int argc, char** argv)
{
    PrivateSoundServer private_server;
    server = &private_server;
    QCoreApplication app(argc, argv);
    ComputerSoundTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_computer_sound.moc"
