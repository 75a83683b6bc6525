/*
 * Drives an AudioRecorder through a scripted input and compares three views of the same audio: the
 * bytes fed to the device stream, the chunks the recorder signals and the WAV file it leaves
 * behind. Most tests start a recording, feed the stream with or without announcing the data, end
 * the recording and then wait on the returned future before reading the file. That wait matters
 * because stopping hands the recording over before its file need be finished. Signals that arrive
 * later are awaited with the QTRY macros, which keep the event loop running.
 */
#include "audio/audio_input.h"
#include "services/audio_recorder.h"
#include "support/audio_formats.h"
#include "support/scripted_audio_input.h"
#include "support/test_files.h"
#include "support/tiny_file_system.h"
#include "support/tone_analysis.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <map>

using namespace ambrel;
using namespace ambrel::test;

namespace {

// One 440 Hz mono tone at 16 kHz as raw 16-bit samples in the machine's byte order. Each sample
// takes two bytes, so 1.0 s gives 32000 bytes and 0.5 s gives 16000; the tests split the tone at
// byte offsets on that basis.
QByteArray int16_tone(double seconds)
{
    QByteArray out;
    for (const float v : tone(16000, 440.0, seconds)) {
        const auto s = static_cast<std::int16_t>(v * 32767.0f);
        out.append(reinterpret_cast<const char*>(&s), 2);
    }
    return out;
}

// Reads four bytes with the lowest first, starting from the highest so that each step shifts the
// earlier ones up: 00 7D 00 00 gives 0x7D00, which is 32000. The cast to unsigned char keeps bytes
// of 0x80 and above from being sign-extended into the upper bits. The caller must make sure that
// offset + 3 lies inside the array.
quint32 le32(const QByteArray& bytes, int offset)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes.at(offset + i));
    return v;
}

// Blocks until the file of a stopped recording is finished, then returns nothing on success or the
// reason for the failure. A missing future or a wait of over 60 seconds ends the whole test
// program through qFatal, since QVERIFY cannot be used in a function that returns a value.
std::optional<QString> wait_written(const StoppedRecording& stopped)
{
    if (!stopped.written.valid() || stopped.written.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        qFatal("the recording was never written");
    return stopped.written.get();
}

// Puts the chunks back together in the order they were signalled, so a lost, repeated or swapped
// chunk shows up as a difference from the bytes fed.
QByteArray joined(const QSignalSpy& chunks)
{
    QByteArray all;
    for (const QList<QVariant>& args : chunks)
        all += args.at(0).toByteArray();
    return all;
}

}  // namespace

class AudioRecorderTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and again before each data row, so no recording,
    // file or scripted input carries over from one row to the next.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        make_recorder(dir_->path());
    }

    // The recorder goes first: its destructor still completes a running recording's file, which
    // needs the folder to exist.
    void cleanup()
    {
        recorder_.reset();
        dir_.reset();
    }

    void start_records_into_the_temp_folder_once()
    {
        // The spy has to exist before the start, or the change to Recording would be missed.
        QSignalSpy states(recorder_.get(), &AudioRecorder::state_changed);
        const Outcome<QString> path = recorder_->start_recording();
        QVERIFY2(path, qPrintable(path.error()));
        QCOMPARE(QFileInfo(*path).absolutePath(), QFileInfo(dir_->path()).absoluteFilePath());
        QVERIFY(QRegularExpression("^ambrel-recording-\\d+\\.wav$").match(QFileInfo(*path).fileName()).hasMatch());
        QVERIFY(QFile::exists(*path));
        QCOMPARE(states.count(), 1);
        const auto state = states.at(0).at(0).value<RecordingState>();
        QCOMPARE(state.kind, RecordingKind::Recording);
        QCOMPARE(state.file_path, std::optional<QString>(*path));
        QVERIFY(state.started_at.has_value());

        // A second start is the same recording: same path, no signal, one device start.
        const Outcome<QString> again = recorder_->start_recording();
        QCOMPARE(*again, *path);
        QCOMPARE(states.count(), 1);
        QCOMPARE(input_->starts, 1);
    }

    void stop_and_discard_while_idle()
    {
        QSignalSpy states(recorder_.get(), &AudioRecorder::state_changed);
        const Outcome<StoppedRecording> stopped = recorder_->stop_recording();
        QVERIFY(!stopped);
        QCOMPARE(stopped.error(), QStringLiteral("Recorder is not running"));
        recorder_->discard_recording();
        QCOMPARE(states.count(), 0);
        QCOMPARE(recorder_->state().kind, RecordingKind::Idle);
    }

    // A start that fails leaves nothing behind: no file, no running device, idle.
    void failed_start_leaves_nothing_data()
    {
        QTest::addColumn<bool>("has_device");
        QTest::addColumn<bool>("gives_stream");
        QTest::addColumn<bool>("folder_exists");
        QTest::addColumn<QString>("error");
        QTest::newRow("no input device") << false << true << true << QStringLiteral("No audio input device available.");
        QTest::newRow("no stream") << true << false << true << QStringLiteral("Unable to access microphone stream.");
        // The expected text comes from the system itself, so the row does not depend on how the
        // platform words a missing folder.
        QTest::newRow("file not creatable") << true << true << false << QString::fromLocal8Bit(std::strerror(ENOENT));
    }

    void failed_start_leaves_nothing()
    {
        QFETCH(bool, has_device);
        QFETCH(bool, gives_stream);
        QFETCH(bool, folder_exists);
        QFETCH(QString, error);
        // This replaces both the recorder and input_, so it must come before the input is set up
        // and before the spy is attached; otherwise both would refer to destroyed objects.
        if (!folder_exists)
            make_recorder(dir_->filePath("missing"));
        if (!has_device)
            input_->format.reset();
        input_->gives_stream = gives_stream;
        QSignalSpy states(recorder_.get(), &AudioRecorder::state_changed);

        const Outcome<QString> path = recorder_->start_recording();
        QVERIFY(!path);
        QCOMPARE(path.error(), error);
        QCOMPARE(states.count(), 0);
        QCOMPARE(recorder_->state().kind, RecordingKind::Idle);
        // In the "no stream" row the file has already been created when the device fails, so an
        // empty folder shows that the recorder removed it again.
        QCOMPARE(listing(dir_->path()), QStringList());
        // The device is started after its format is known and the file is open. Without a device
        // or a usable folder the count therefore stays 0, while the row without a stream reaches
        // the start and counts 1.
        QCOMPARE(input_->starts, has_device && folder_exists ? 1 : 0);

        // The recorder is usable afterwards.
        input_->format = audio_format(16000, 1, QAudioFormat::Int16);
        input_->gives_stream = true;
        if (!folder_exists)
            make_recorder(dir_->path());
        QVERIFY(recorder_->start_recording());
    }

    // Whatever the device format and read sizes, the file holds exactly the chunks,
    // in order, under a header that declares their size; reads stop only when the
    // device gives nothing, each asking for at most 4096 bytes.
    void file_and_chunks_hold_the_same_audio_data()
    {
        QTest::addColumn<QAudioFormat>("format");
        QTest::addColumn<qint64>("read_limit");
        QTest::addColumn<int>("expected_bytes");  // -1: as fed
        QTest::newRow("16 kHz mono int16") << audio_format(16000, 1, QAudioFormat::Int16) << qint64(4096) << -1;
        // An odd limit such as 777 bytes splits a 16-bit sample between two reads, so the recorder
        // must not assume that a read ends on a sample boundary.
        QTest::newRow("16 kHz mono int16, odd reads") << audio_format(16000, 1, QAudioFormat::Int16) << qint64(777) << -1;
        QTest::newRow("unknown sample format") << audio_format(44100, 2, QAudioFormat::Unknown) << qint64(1001) << -1;
        // 1 s of 48 kHz stereo float in: 1 s of 16 kHz out.
        QTest::newRow("48 kHz stereo float") << audio_format(48000, 2, QAudioFormat::Float) << qint64(4096) << 32000;
    }

    void file_and_chunks_hold_the_same_audio()
    {
        QFETCH(QAudioFormat, format);
        QFETCH(qint64, read_limit);
        QFETCH(int, expected_bytes);
        input_->format = format;
        QSignalSpy chunks(recorder_.get(), &AudioRecorder::chunk_ready);
        QVERIFY(recorder_->start_recording());
        // The stream comes into being with the start, so its limit cannot be set any earlier.
        input_->stream->read_limit = read_limit;

        // One second of silent 48 kHz stereo float is 48000 * 2 * 4 = 384000 bytes. Converted to
        // 16 kHz mono 16-bit it becomes 16000 * 2 = 32000 bytes, the size that row expects.
        const QByteArray fed = format.sampleFormat() == QAudioFormat::Float
            ? QByteArray(48000 * 2 * 4, '\0')
            : int16_tone(1.0);
        // Ten blocks, only every other one announced: announced reads must also take
        // what came without a signal.
        const qsizetype block = fed.size() / 10;
        // Odd indexes are announced, so the last block, number 9, is too, and nothing may be left
        // pending even before the stop. That block takes the rest of the data, in case the size
        // does not divide by ten.
        for (int i = 0; i < 10; ++i)
            input_->stream->feed(fed.mid(i * block, i == 9 ? -1 : block), i % 2 == 1);
        QCOMPARE(input_->stream->pending(), 0);
        QVERIFY(input_->stream->largest_request() <= 4096);

        const Outcome<StoppedRecording> stopped = recorder_->stop_recording();
        QVERIFY(stopped);
        QCOMPARE(wait_written(*stopped), std::optional<QString>());
        // Chunks may still be on their way after the stop, so the size is polled first and the
        // contents are compared once everything has arrived.
        QTRY_COMPARE(joined(chunks).size(), expected_bytes < 0 ? fed.size() : expected_bytes);
        const QByteArray all = joined(chunks);
        if (expected_bytes < 0)
            QCOMPARE(all, fed);
        const QByteArray file = read_file(stopped->file_path);
        // The WAV header takes 44 bytes here: the size of the audio data stands at offset 40 and
        // the samples begin at 44.
        QCOMPARE(le32(file, 40), quint32(all.size()));
        QCOMPARE(file.mid(44), all);
    }

    // Stopping reads what the device still holds before stopping it, hands over the
    // recording at once and leaves the chunks captured before the stop to the poller.
    void stop_keeps_the_end_of_the_recording()
    {
        QSignalSpy states(recorder_.get(), &AudioRecorder::state_changed);
        QSignalSpy chunks(recorder_.get(), &AudioRecorder::chunk_ready);
        const QString path = *recorder_->start_recording();
        const QByteArray fed = int16_tone(0.5);
        input_->stream->feed(fed.left(4000));
        input_->stream->feed(fed.mid(4000), false);  // arrived, not yet announced

        const Outcome<StoppedRecording> stopped = recorder_->stop_recording();
        QVERIFY(stopped);
        QCOMPARE(stopped->file_path, path);
        QVERIFY(stopped->duration_ms >= 0);
        QCOMPARE(input_->stops, 1);
        // The scripted input notes how much was unread when it was stopped; zero proves that the
        // 12000 unannounced bytes were fetched before the stop, not lost with it.
        QCOMPARE(input_->pending_at_stop, 0);
        QCOMPARE(states.count(), 2);
        QCOMPARE(states.at(1).at(0).value<RecordingState>().kind, RecordingKind::Idle);
        QCOMPARE(recorder_->state().file_path, std::optional<QString>());

        QCOMPARE(wait_written(*stopped), std::optional<QString>());
        QCOMPARE(read_file(path).mid(44), fed);
        QTRY_COMPARE(joined(chunks), fed);
        QVERIFY(!recorder_->stop_recording());
    }

    void discard_deletes_the_recording()
    {
        QSignalSpy states(recorder_.get(), &AudioRecorder::state_changed);
        const QString path = *recorder_->start_recording();
        input_->stream->feed(int16_tone(0.5));
        recorder_->discard_recording();
        QCOMPARE(states.count(), 2);
        QCOMPARE(recorder_->state().kind, RecordingKind::Idle);
        QCOMPARE(input_->stops, 1);
        // The file may go a little after discard_recording returns, so its removal is awaited.
        QTRY_VERIFY(!QFile::exists(path));
    }

    // Two recordings in quick succession never share a file, and the first one's
    // file stays whole while the second is written.
    void each_recording_has_its_own_file()
    {
        const QByteArray first = int16_tone(2.0);
        const QString path_a = *recorder_->start_recording();
        input_->stream->feed(first);
        const Outcome<StoppedRecording> a = recorder_->stop_recording();
        // The second recording starts without waiting for the first file, so the writing of both
        // may overlap.
        const QString path_b = *recorder_->start_recording();
        QVERIFY(path_a != path_b);
        input_->stream->feed(QByteArray(3200, '\x05'));
        const Outcome<StoppedRecording> b = recorder_->stop_recording();
        wait_written(*a);
        wait_written(*b);
        QCOMPARE(read_file(path_a).mid(44), first);
        QCOMPARE(read_file(path_b).mid(44), QByteArray(3200, '\x05'));
    }

    // An unplugged microphone ends the recording as a stop would; the captured audio
    // is handed over with the reason.
    void unplugged_microphone_stops_the_recording()
    {
        QSignalSpy states(recorder_.get(), &AudioRecorder::state_changed);
        QSignalSpy interrupted(recorder_.get(), &AudioRecorder::recording_interrupted);
        const QString path = *recorder_->start_recording();
        const QByteArray fed = int16_tone(0.5);
        input_->stream->feed(fed.left(6000));
        input_->stream->feed(fed.mid(6000), false);
        input_->unplug();

        // The loss is handled from the event loop, not inside unplug(), so the signal has to be
        // awaited. The 10000 bytes that were never announced must still end up in the file.
        QTRY_COMPARE(interrupted.count(), 1);
        QCOMPARE(interrupted.at(0).at(1).toString(), QStringLiteral("The microphone was disconnected."));
        const auto stopped = interrupted.at(0).at(0).value<StoppedRecording>();
        QCOMPARE(stopped.file_path, path);
        QCOMPARE(states.count(), 2);
        QCOMPARE(recorder_->state().kind, RecordingKind::Idle);
        QCOMPARE(input_->stops, 1);
        QCOMPARE(wait_written(stopped), std::optional<QString>());
        QCOMPARE(read_file(path).mid(44), fed);

        // A loss reported while idle changes nothing, also not for a recording that
        // starts before the report is handled.
        input_->unplug();
        QVERIFY(recorder_->start_recording());
        // Runs the event loop long enough for the stale report to be delivered while the new
        // recording is on.
        QTest::qWait(50);
        QCOMPARE(interrupted.count(), 1);
        QCOMPARE(recorder_->state().kind, RecordingKind::Recording);
    }

    // Each source records from its own input, made when first asked for and kept; a
    // loss reported by an input that is not recording changes nothing, and what an
    // input holds back until the end is in the file.
    void each_source_records_from_its_own_input()
    {
        QList<AudioSource> asked;
        std::map<AudioSource, ScriptedInput*> inputs;
        // The recorder owns the inputs it gets from this function; the map keeps plain pointers
        // for scripting them. Returning null says that the source cannot be recorded, which
        // becomes the error checked at the end.
        AudioRecorder recorder(dir_->path(), [&](AudioSource source) -> std::unique_ptr<AudioInput> {
            asked.append(source);
            if (source == AudioSource::Both)
                return nullptr;
            auto input = std::make_unique<ScriptedInput>();
            input->format = audio_format(16000, 1, QAudioFormat::Int16);
            inputs[source] = input.get();
            return input;
        });
        QSignalSpy interrupted(&recorder, &AudioRecorder::recording_interrupted);

        QVERIFY(recorder.start_recording(AudioSource::Microphone));
        QVERIFY(recorder.stop_recording());
        const QString path = *recorder.start_recording(AudioSource::System);
        QCOMPARE(asked, (QList<AudioSource>{AudioSource::Microphone, AudioSource::System}));
        ScriptedInput* system = inputs.at(AudioSource::System);
        const QByteArray fed = int16_tone(0.5);
        system->stream->feed(fed.left(4000));
        // These bytes are not readable during the recording; the input gives them up when it ends,
        // and they must follow the first 4000 in the file.
        system->held_back = fed.mid(4000);
        inputs.at(AudioSource::Microphone)->unplug();
        QTest::qWait(50);
        QCOMPARE(interrupted.count(), 0);

        system->unplug(QStringLiteral("The computer's sound was disconnected."));
        QTRY_COMPARE(interrupted.count(), 1);
        QCOMPARE(interrupted.at(0).at(1).toString(), QStringLiteral("The computer's sound was disconnected."));
        QCOMPARE(wait_written(interrupted.at(0).at(0).value<StoppedRecording>()), std::optional<QString>());
        QCOMPARE(read_file(path).mid(44), fed);

        QVERIFY(recorder.start_recording(AudioSource::Microphone));
        QVERIFY(recorder.stop_recording());
        // Still two requests: going back to the microphone reuses its first input, even after that
        // input reported a loss.
        QCOMPARE(asked.size(), 2);
        const Outcome<QString> refused = recorder.start_recording(AudioSource::Both);
        QCOMPARE(refused.error(), QStringLiteral("This system cannot record the computer's sound."));
        QCOMPARE(recorder.state().kind, RecordingKind::Idle);
    }

    // A full disk stops the recording with the system's reason; the file keeps a
    // header that matches what reached it.
    void full_disk_stops_the_recording()
    {
        TinyFileSystem tiny(dir_->filePath("tiny"));
        if (!tiny.mounted())
            QSKIP("a tiny file system needs mount rights");
        make_recorder(dir_->filePath("tiny"));
        QSignalSpy states(recorder_.get(), &AudioRecorder::state_changed);
        QSignalSpy interrupted(recorder_.get(), &AudioRecorder::recording_interrupted);
        const QString path = *recorder_->start_recording();
        input_->stream->feed(int16_tone(3.0));  // 96 KB for 64 KB of disk

        const QString no_space = QString::fromLocal8Bit(std::strerror(ENOSPC));
        QTRY_COMPARE(interrupted.count(), 1);
        QCOMPARE(interrupted.at(0).at(1).toString(), QStringLiteral("Recording stopped: ") + no_space);
        const auto stopped = interrupted.at(0).at(0).value<StoppedRecording>();
        QCOMPARE(stopped.file_path, path);
        // The future carries the bare system reason, while the signal puts "Recording stopped: "
        // in front of it.
        QCOMPARE(wait_written(stopped), std::optional<QString>(no_space));
        QCOMPARE(states.count(), 2);
        QCOMPARE(recorder_->state().kind, RecordingKind::Idle);
        const QByteArray file = read_file(path);
        QVERIFY(file.size() > 44);
        // Both sizes in the header must fit what was really written: a file of 60044 bytes would
        // declare 60000 bytes of audio at offset 40 and 60036 at offset 4, which leaves out the
        // first 8 bytes.
        QCOMPARE(le32(file, 40), quint32(file.size() - 44));
        QCOMPARE(le32(file, 4), quint32(file.size() - 8));
        recorder_.reset();  // its writers are done before the file system goes
    }

    // Closing the application mid-recording keeps the recording whole.
    void destroying_the_recorder_keeps_the_recording()
    {
        const QString path = *recorder_->start_recording();
        const QByteArray fed = int16_tone(1.0);
        input_->stream->feed(fed.left(10000));
        input_->stream->feed(fed.mid(10000), false);
        recorder_.reset();
        // Read without any wait, because destroying the recorder must not return before the file
        // is complete, unannounced audio included.
        const QByteArray file = read_file(path);
        QCOMPARE(le32(file, 40), quint32(fed.size()));
        QCOMPARE(file.mid(44), fed);
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<AudioRecorder> recorder_;
    // Borrowed from the current recorder, which owns the input; it dangles once that recorder is
    // destroyed, until make_recorder sets it again.
    ScriptedInput* input_ = nullptr;

    // Replaces the recorder and its input together. Anything a test set on the old input, and any
    // spy on the old recorder, is lost. The pointer is taken before the input is moved into the
    // recorder, since the unique_ptr is empty afterwards.
    void make_recorder(const QString& temp_dir)
    {
        recorder_.reset();
        auto input = std::make_unique<ScriptedInput>();
        input->format = audio_format(16000, 1, QAudioFormat::Int16);
        input_ = input.get();
        recorder_ = std::make_unique<AudioRecorder>(temp_dir, std::move(input));
    }
};

// Gives the tests a QCoreApplication, whose event loop delivers the delayed signals, without
// needing a display.
QTEST_GUILESS_MAIN(AudioRecorderTest)
#include "test_audio_recorder.moc"
