// The recorder against a real sound server: a private PulseAudio server whose
// default input hears what is played into a null sink. The test starts and ends its
// own server, in a private runtime folder, never touching a user's.
#include "audio/qt_audio_input.h"
#include "audio/wav_writer.h"
#include "services/audio_recorder.h"
#include "services/unfinished_recordings.h"
#include "support/private_sound_server.h"
#include "support/standin_script.h"
#include "support/test_files.h"
#include "support/test_paths.h"
#include "support/tone_analysis.h"

#include <QAudioSource>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <memory>

using namespace ambrel;
using namespace ambrel::test;

namespace {

constexpr double kFreq = 440.0;
constexpr double kAmplitude = 0.5;

quint32 le32(const QByteArray& bytes, int offset)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes.at(offset + i));
    return v;
}

quint16 le16(const QByteArray& bytes, int offset)
{
    return quint16(static_cast<unsigned char>(bytes.at(offset)) | (static_cast<unsigned char>(bytes.at(offset + 1)) << 8));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

PrivateSoundServer* server = nullptr;

}  // namespace

class RecorderPulseAudioTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QString why_not = server->start();
        if (why_not.startsWith(QStringLiteral("the pulseaudio binary")))
            QSKIP("pulseaudio is not installed (apt-get install pulseaudio pulseaudio-utils)");
        QVERIFY2(why_not.isEmpty(), qPrintable(why_not));
        QVERIFY(dir_.isValid());
    }

    void cleanupTestCase()
    {
        if (player_) {
            player_->kill();
            player_->waitForFinished();
        }
        server->stop();
    }

    // A 440 Hz tone played into the null sink comes back through the default input,
    // Qt Multimedia and the recorder as a clean 16 kHz mono tone of the recorded length.
    void records_a_tone_through_the_default_input()
    {
        QCOMPARE(QMediaDevices::defaultAudioInput().description(), QStringLiteral("VirtualMic"));

        // Longer than the recording, so the tone runs throughout.
        const QString tone_file = dir_.filePath("tone.wav");
        {
            WavWriter writer(tone_file);
            const std::vector<float> samples = tone(16000, kFreq, 8.0, kAmplitude);
            writer.write_samples(pcm_of(samples));
            QVERIFY(writer.close());
        }
        // A short latency, or the null sink hands audio over in blocks of about 2 s; not
        // shorter than 100 ms, or the player runs dry on a busy machine and the tone
        // has gaps before it ever reaches the recorder.
        player_ = std::make_unique<QProcess>();
        player_->start(QStringLiteral("paplay"), {"--latency-msec=100", "-d", "vsink", tone_file});
        QVERIFY(player_->waitForStarted());
        QTest::qWait(700);

        auto input = std::make_unique<QtAudioInput>();
        QtAudioInput* qt_input = input.get();
        AudioRecorder recorder(dir_.path(), std::move(input));
        // The virtual source delivers nothing for about a second after its first
        // capture starts (a real microphone starts at once): a discarded recording
        // wakes it, and shows that the recorder starts again after a discard.
        QVERIFY(recorder.start_recording());
        QTest::qWait(1500);
        recorder.discard_recording();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QSignalSpy chunks(&recorder, &AudioRecorder::chunk_ready);
        const Outcome<QString> path = recorder.start_recording();
        QVERIFY2(path, qPrintable(path.error()));
        QCOMPARE(qt_input->findChildren<QAudioSource*>().size(), 1);
        QTest::qWait(2000);
        const Outcome<StoppedRecording> stopped = recorder.stop_recording();
        QVERIFY2(stopped, qPrintable(stopped.error()));
        QVERIFY(stopped->written.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
        QCOMPARE(stopped->written.get(), std::optional<QString>());

        // The stopped source is deleted, not only forgotten.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(qt_input->findChildren<QAudioSource*>().size(), 0);

        const QByteArray file = read_file(*path);
        QVERIFY(file.size() > 44);
        QCOMPARE(file.left(4), QByteArray("RIFF"));
        QCOMPARE(file.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(le16(file, 20), quint16(1));
        QCOMPARE(le16(file, 22), quint16(1));
        QCOMPARE(le32(file, 24), quint32(16000));
        QCOMPARE(le16(file, 34), quint16(16));
        QCOMPARE(le32(file, 40), quint32(file.size() - 44));
        QTRY_COMPARE(joined(chunks), file.mid(44));

        const std::vector<float> samples = int16_samples(file.mid(44));
        const double seconds = double(samples.size()) / 16000.0;
        qInfo("recorded %.3f s of audio in %lld ms", seconds, qlonglong(stopped->duration_ms));
        QVERIFY2(stopped->duration_ms >= 2000 && stopped->duration_ms < 4000, qPrintable(QString::number(stopped->duration_ms)));
        // Never more than the wall-clock length; a little less, as the last fragment
        // (up to 128 ms) may still be on the server when the source stops.
        QVERIFY2(seconds > 1.75 && seconds <= stopped->duration_ms / 1000.0 + 0.05, qPrintable(QString::number(seconds)));

        // Past the first 50 ms, where the source may still be starting: the tone's
        // pitch, every period of it (a dropout or a jump shows as an odd one) and an
        // even level in every 10 ms.
        const std::span<const float> body = std::span(samples).subspan(800);
        const std::vector<double> periods = crossing_periods(body);
        QVERIFY(periods.size() > 600);
        const double freq = 16000.0 / median(periods);
        QVERIFY2(std::abs(freq - kFreq) < 2.0, qPrintable(QString::number(freq)));
        const auto [shortest, longest] = std::minmax_element(periods.begin(), periods.end());
        QVERIFY2(*shortest > 16000.0 / kFreq - 1.0 && *longest < 16000.0 / kFreq + 1.0,
                 qPrintable(QStringLiteral("periods %1 .. %2").arg(*shortest).arg(*longest)));
        const std::vector<double> levels = window_rms(body, 160);
        const auto [quietest, loudest] = std::minmax_element(levels.begin(), levels.end());
        const double expected_rms = kAmplitude / std::sqrt(2.0);
        QVERIFY2(*quietest > 0.8 * expected_rms && *loudest < 1.2 * expected_rms,
                 qPrintable(QStringLiteral("levels %1 .. %2").arg(*quietest).arg(*loudest)));
    }

    // A recorder killed mid-way (a crash, a power cut) leaves a file the next start
    // repairs: all it heard but about the last second, the tone unbroken.
    void a_killed_recording_is_recovered_but_its_last_second()
    {
        const QString tone_file = dir_.filePath("long-tone.wav");
        {
            WavWriter writer(tone_file);
            writer.write_samples(pcm_of(tone(16000, kFreq, 12.0, kAmplitude)));
            QVERIFY(writer.close());
        }
        QProcess player;
        player.start(QStringLiteral("paplay"), {"--latency-msec=100", "-d", "vsink", tone_file});
        QVERIFY(player.waitForStarted());
        QTemporaryDir cache;
        QProcess child;
        child.start(bin_dir() + "/recording_child", {cache.path()});
        QVERIFY(child.waitForReadyRead(20000));
        const QString path = QString::fromLocal8Bit(child.readLine()).trimmed();
        // Timed from the first audio in the file: the source may take a moment to start.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 44 + 3200, 10000);
        QElapsedTimer heard;
        heard.start();
        QTest::qWait(3500);
        ::kill(pid_t(child.processId()), SIGKILL);
        const double heard_s = 0.1 + heard.elapsed() / 1000.0;
        QVERIFY(child.waitForFinished(10000));
        player.kill();
        player.waitForFinished();

        const QByteArray cut = read_file(path);
        const double header_s = le32(cut, 40) / 32000.0;
        const double file_s = (cut.size() - 44) / 32000.0;
        qInfo("heard %.2f s; the file holds %.2f s, its header counts %.2f s", heard_s, file_s, header_s);
        QVERIFY2(header_s >= file_s - 1.2, "the header fell behind the data");

        const UnfinishedRecordings::Found found = UnfinishedRecordings::find(cache.path());
        QCOMPARE(found.broken.size(), 0);
        QCOMPARE(found.recordings.size(), 1);
        QCOMPARE(found.recordings[0].path, path);
        QVERIFY2(found.recordings[0].duration_ms >= (heard_s - 1.0) * 1000,
                 qPrintable(QString::number(found.recordings[0].duration_ms)));
        const QByteArray repaired = read_file(path);
        QCOMPARE(le32(repaired, 40), quint32(repaired.size() - 44));
        const std::vector<float> samples = int16_samples(repaired.mid(44));
        const std::vector<double> periods = crossing_periods(std::span(samples).subspan(800));
        QVERIFY(periods.size() > 400);
        QVERIFY(std::abs(16000.0 / median(periods) - kFreq) < 2.0);
    }

    // The command a desktop binds for dictation, against the running window: the first
    // call starts recording from the default input, the second stops it, and the
    // transcript lands in the history.
    void toggle_dictation_reaches_the_running_window_data()
    {
        QTest::addColumn<bool>("window_first");
        QTest::newRow("window running") << true;
        QTest::newRow("the first call starts it") << false;
    }
    void toggle_dictation_reaches_the_running_window()
    {
        QFETCH(bool, window_first);
        QTemporaryDir home;
        install_standin_set(home.filePath("libs"));
        Script script;
        script.segments = {{0, 100, " Dictated"}};
        write_model(home.filePath("data/Ambrel/whisper-models/ggml-tiny-q5_1.bin"), script);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("AMBREL_WHISPER_LIB_DIR", home.filePath("libs"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess window;
        window.setProcessEnvironment(env);
        window.start(bin_dir() + "/ambrel", window_first ? QStringList() : QStringList{"--toggle-dictation"});
        QVERIFY(window.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.filePath("cache/Ambrel/recordings.lock")), 30000);

        const auto toggle = [&] {
            QProcess call;
            call.setProcessEnvironment(env);
            call.start(bin_dir() + "/ambrel", {"--toggle-dictation"});
            QVERIFY(call.waitForFinished(30000));
            QCOMPARE(call.exitCode(), 0);
            QCOMPARE(call.readAllStandardError(), QByteArray());
        };
        if (window_first)
            toggle();
        const QDir cache(home.filePath("cache/Ambrel"));
        QTRY_VERIFY_WITH_TIMEOUT(!cache.entryList({"ambrel-recording-*.wav"}).isEmpty(), 10000);
        // The virtual source takes a moment to deliver.
        const QString recording = cache.filePath(cache.entryList({"ambrel-recording-*.wav"}).first());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(recording).size() > 44 + 16000, 10000);
        toggle();
        const QString history = home.filePath("data/Ambrel/transcripts.json");
        QTRY_VERIFY_WITH_TIMEOUT(read_file(history).contains("\"text\": \"Dictated\""), 30000);
        QVERIFY(read_file(history).contains("\"source\": \"microphone\""));
        window.terminate();
        QVERIFY(window.waitForFinished(10000));
    }

    // Removing the input mid-recording ends the recording by itself and hands over
    // what was captured, its file complete.
    void removed_input_interrupts_the_recording()
    {
        AudioRecorder recorder(dir_.path());
        QSignalSpy interrupted(&recorder, &AudioRecorder::recording_interrupted);
        const Outcome<QString> path = recorder.start_recording();
        QVERIFY2(path, qPrintable(path.error()));
        QTest::qWait(500);
        QProcess unload;
        unload.start(QStringLiteral("pactl"), {"unload-module", "module-remap-source"});
        QVERIFY(unload.waitForFinished() && unload.exitCode() == 0);

        QTRY_COMPARE_WITH_TIMEOUT(interrupted.count(), 1, 10000);
        QCOMPARE(interrupted.at(0).at(1).toString(), QStringLiteral("The microphone was disconnected."));
        QCOMPARE(recorder.state().kind, RecordingKind::Idle);
        const auto stopped = interrupted.at(0).at(0).value<StoppedRecording>();
        QCOMPARE(stopped.file_path, *path);
        QVERIFY(stopped.written.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
        QCOMPARE(stopped.written.get(), std::optional<QString>());
        const QByteArray file = read_file(*path);
        QVERIFY(file.size() >= 44);
        QCOMPARE(le32(file, 40), quint32(file.size() - 44));
    }

private:
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> player_;

    static std::vector<std::int16_t> pcm_of(const std::vector<float>& samples)
    {
        std::vector<std::int16_t> out;
        for (const float v : samples)
            out.push_back(static_cast<std::int16_t>(v * 32767.0f));
        return out;
    }

    static QByteArray joined(const QSignalSpy& chunks)
    {
        QByteArray all;
        for (const QList<QVariant>& args : chunks)
            all += args.at(0).toByteArray();
        return all;
    }
};

// The server's environment must be in place before Qt Multimedia first looks for
// devices, so it is set before the application object exists.
int main(int argc, char** argv)
{
    PrivateSoundServer private_server;
    server = &private_server;
    QCoreApplication app(argc, argv);
    RecorderPulseAudioTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_recorder_pulseaudio.moc"
