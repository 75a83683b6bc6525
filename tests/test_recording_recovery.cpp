// What earlier runs left in the cache folder: found, repaired and transcribed at
// start, kept when it fails or is cancelled, and waiting while no model is there.
#include "controllers/transcription_jobs.h"
#include "services/unfinished_recordings.h"
#include "services/whisper_model_manager.h"
#include "support/sound_file_fixture.h"
#include "support/standin_script.h"
#include "support/window_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>
#include <unistd.h>

using namespace ambrel;
using namespace ambrel::test;

namespace {

// One second of the mono 16-bit audio at 16000 Hz that cut_off_recording writes: 16000 samples of
// 2 bytes. Lengths given as multiples of it are whole seconds, so the expected durations can be
// read straight off the calls.
constexpr qint64 kBytesPerSecond = 32000;

// A recording as a kill leaves it: the header counts `declared` bytes, `actual` follow.
QString cut_off_recording(const QString& dir, qint64 started_ms, qint64 actual, qint64 declared)
{
    const QString path = QDir(dir).filePath(UnfinishedRecordings::file_name(started_ms));
    // The two sizes are independent: the header says whatever `declared` is while the data is
    // always `actual` bytes long. The fill byte 0x04 makes every sample 0x0404, so the audio is
    // not digital silence.
    write_file(path, wav_bytes(16000, 1, 16, false, quint32(declared), QByteArray(actual, '\x04')));
    return path;
}

// The folder is known only once the fixture has its context, so tests put their leftovers there
// after building the Fixture and before asking for recovery.
QString cache_dir(const Fixture& f)
{
    return f.ctx->paths.temp_dir;
}

}  // namespace

// Each test stands in for an earlier run in one of two ways: it plants cut-off files in the cache
// folder, or it calls quit() and start() on the same Fixture, whose files outlive the restart.
// Recovery is started by an explicit call, so a test can arrange the folder first.
class RecordingRecoveryTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function. A job still in the global pool would otherwise run on into
    // the next test, so one that outlasts the timeout fails the test that left it.
    void cleanup() { QVERIFY(QThreadPool::globalInstance()->waitForDone(kJobTimeoutMs)); }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("started");  // -1: not one of the recorder's
        // file_name and started_ms have to be each other's inverse, as the start time is read back
        // from the name alone.
        QTest::newRow("own") << UnfinishedRecordings::file_name(1700000000123) << qint64(1700000000123);
        QTest::newRow("other program") << "notes.wav" << qint64(-1);
        // The recorder's pattern has to match from the first character; the next row asks the same
        // of the end of the name.
        QTest::newRow("part of a name") << "x-ambrel-recording-5.wav" << qint64(-1);
        QTest::newRow("other suffix") << "ambrel-recording-5.wav.part" << qint64(-1);
        QTest::newRow("no digits") << "ambrel-recording-.wav" << qint64(-1);
        // These 19 digits would still fit in a qint64, so the name has to be refused for its digit
        // count and not because the conversion overflows.
        QTest::newRow("too many digits") << "ambrel-recording-1234567890123456789.wav" << qint64(-1);
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(qint64, started);
        // An empty result becomes -1, the value the rows use for a name that is not the
        // recorder's.
        const std::optional<qint64> found = UnfinishedRecordings::started_ms(name);
        QCOMPARE(found.value_or(-1), started);
    }

    void leftovers_are_found_repaired_and_sorted()
    {
        QTemporaryDir dir;
        // 32001 bytes: one second and half a sample, under a header that counts nothing. Repair
        // has to drop the odd byte and write the real length.
        const QString newer = cut_off_recording(dir.path(), 2000, kBytesPerSecond + 1, 0);
        // The header promises 5 s but only 2 s follow, so the duration expected below, 2000 ms,
        // can come only from the bytes that are there.
        const QString older = cut_off_recording(dir.path(), 1000, 2 * kBytesPerSecond, 5 * kBytesPerSecond);
        const QString skipped = cut_off_recording(dir.path(), 3000, kBytesPerSecond, 0);
        const QString empty = cut_off_recording(dir.path(), 4000, 0, 0);
        // 100 bytes are 50 samples, about 3 ms of sound. Unlike the empty file its header is
        // right, so it is its length that gets it removed.
        const QString too_short = cut_off_recording(dir.path(), 5000, 100, 100);
        const QString stub = QDir(dir.path()).filePath(UnfinishedRecordings::file_name(6000));
        // Four bytes, less than a WAV header, so there can be no audio behind them.
        write_file(stub, "RIFF");
        // The name is the recorder's but the content is no WAV file. It has to be reported as
        // broken and left on disk, since what it holds is unknown.
        const QString foreign = QDir(dir.path()).filePath(UnfinishedRecordings::file_name(7000));
        write_file(foreign, QByteArray(100, 'x'));
        write_file(dir.filePath("notes.wav"), QByteArray(100, 'x'));
        // A link with a valid name to a valid recording. Followed, it would give the same audio
        // twice and make the count below 4.
        QVERIFY(QFile::link(older, dir.filePath(UnfinishedRecordings::file_name(8000))));
        // Another format than the recorder's: its length is its own header's.
        const QString stereo = QDir(dir.path()).filePath(UnfinishedRecordings::file_name(1500));
        // 44100 frames of 2 channels and 2 bytes are 176400 bytes, exactly 1 s. Measured at the
        // recorder's own 32000 bytes per second it would come out as about 5.5 s.
        write_file(stereo, wav_bytes(44100, 2, 16, false, quint32(4 * 44100), QByteArray(4 * 44100, '\x04')));
        // Left readable to others by whatever wrote it.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                | QFileDevice::ReadOther | QFileDevice::WriteOther;
        QVERIFY(QFile::setPermissions(older, QFileDevice::ReadOwner | QFileDevice::WriteOwner | others));
        // Another user's file is not ours to transcribe (only root can make one here).
        const QString theirs = QDir(dir.path()).filePath(UnfinishedRecordings::file_name(1200));
        const bool can_give_away = ::geteuid() == 0;
        if (can_give_away) {
            QVERIFY(QFile::copy(older, theirs));
            QCOMPARE(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
        }

        // The callback names paths to leave alone. Here it holds back one file that would
        // otherwise qualify, as it has a full second of audio.
        const UnfinishedRecordings::Found found =
            UnfinishedRecordings::find(dir.path(), [&](const QString& path) { return path == skipped; });

        // Ordered by start time, 1000, 1500, 2000, although the files were written in another
        // order.
        QCOMPARE(found.recordings.size(), 3);
        QCOMPARE(found.recordings[0].path, older);
        QCOMPARE(found.recordings[0].started_ms, qint64(1000));
        QCOMPARE(found.recordings[0].duration_ms, qint64(2000));
        QCOMPARE(found.recordings[1].path, stereo);
        QCOMPARE(found.recordings[1].duration_ms, qint64(1000));
        QCOMPARE(found.recordings[2].path, newer);
        QCOMPARE(found.recordings[2].duration_ms, qint64(1000));
        // The owner's rights are not compared; only the group and other bits must be gone, which
        // `older` was given on purpose above.
        for (const UnfinishedRecording& recording : found.recordings)
            QCOMPARE(QFileInfo(recording.path).permissions() & others, QFileDevice::Permissions());
        if (can_give_away)
            QVERIFY(QFile::exists(theirs));
        // Readable again: the header counts what is there, whole samples only.
        QCOMPARE(QFileInfo(newer).size(), 44 + kBytesPerSecond);
        // The held-back file is neither removed nor shortened.
        QCOMPARE(QFileInfo(skipped).size(), 44 + kBytesPerSecond);
        // Nothing worth keeping in these.
        for (const QString& gone : {empty, too_short, stub})
            QVERIFY2(!QFile::exists(gone), qPrintable(gone));
        QCOMPARE(found.broken.size(), 1);
        QCOMPARE(found.broken[0].first, foreign);
        QVERIFY(QFile::exists(foreign));
    }

    void leftovers_become_entries_dated_from_their_start()
    {
        Fixture f({}, 100);
        // The header counts half of what is there. The helper text below has to say 0:02, the
        // length after repair.
        const QString older = cut_off_recording(cache_dir(f), 1700000000000, 2 * kBytesPerSecond, kBytesPerSecond);
        const QString newer = cut_off_recording(cache_dir(f), 1700000100500, kBytesPerSecond, 0);
        f.core->recover_unfinished_recordings();
        // The oldest recording goes first. The text stands only while that recording is being
        // worked on, so it is polled for and not read once.
        QTRY_COMPARE(f.helper(), QStringLiteral("Recovering an unfinished recording (0:02)\u2026"));
        // The second text appears only after the first job is through, hence the longer timeout.
        QTRY_COMPARE_WITH_TIMEOUT(f.helper(), QStringLiteral("Recovering an unfinished recording (0:01)\u2026"),
                                  kJobTimeoutMs);
        f.settle();
        QCOMPARE(f.error(), QString());
        const QList<TranscriptionEntry> entries = f.entries();
        QCOMPARE(entries.size(), 2);
        QList<double> dates;
        for (const TranscriptionEntry& entry : entries) {
            dates << entry.created_at;
            QCOMPARE(entry.source, EntrySource::Microphone);
            QCOMPARE(entry.text, QStringLiteral("Hello there"));
            // Success moves the audio out of the cache, which is also what keeps the next start
            // from finding it again.
            QCOMPARE(QFileInfo(entry.audio_path).absolutePath(), QFileInfo(f.ctx->paths.recordings_dir).absoluteFilePath());
            QVERIFY(QFile::exists(entry.audio_path));
        }
        // The order in which the store lists entries is not the point here, only their dates.
        std::sort(dates.begin(), dates.end());
        // Milliseconds in the file name become seconds in the entry: 1700000100500 gives
        // 1700000100.5. The date is that of the recording, not of its recovery.
        QCOMPARE(dates, (QList<double>{1700000000.0, 1700000100.5}));
        QVERIFY(!QFile::exists(older));
        QVERIFY(!QFile::exists(newer));
    }

    // Audio that could not be moved out of the cache stays an entry's audio there,
    // under the recorder's name: it is never transcribed again.
    void an_entrys_audio_is_never_recovered()
    {
        Fixture f({}, 0, {});
        const QString kept = cut_off_recording(cache_dir(f), 1700000000000, kBytesPerSecond, kBytesPerSecond);
        TranscriptionEntry entry;
        entry.id = TranscriptStore::new_entry_id();
        entry.text = QStringLiteral("Kept where it was");
        entry.audio_path = kept;
        // The entry has to be in the store before recovery looks, because its audio_path is the
        // only thing that tells this file from a leftover.
        QCOMPARE(f.ctx->transcript_store->add_entry(entry), std::nullopt);
        f.core->recover_unfinished_recordings();
        f.settle();
        QCOMPARE(f.error(), QString());
        QCOMPARE(f.entries().size(), 1);
        QVERIFY(QFile::exists(kept));
    }

    void a_failure_keeps_the_recording_for_the_next_start()
    {
        Fixture f({}, 0, {});
        Script failing;
        failing.return_code = 7;
        write_model(f.home.models() + "/" + DEFAULT_MODEL_NAME, failing);
        // The model written above has to be on offer first; without one the recovery would wait
        // instead of failing.
        QTRY_VERIFY(f.ctx->model_manager->pick(DEFAULT_MODEL_NAME).has_value());
        const QString path = cut_off_recording(cache_dir(f), 1700000000000, kBytesPerSecond, 0);
        f.core->recover_unfinished_recordings();
        f.settle();
        QVERIFY(f.entries().isEmpty());
        QVERIFY(QFile::exists(path));
        QVERIFY2(f.error().startsWith(QStringLiteral("An unfinished recording could not be transcribed: ")),
                 qPrintable(f.error()));
        QVERIFY2(f.error().endsWith(QStringLiteral("(%1)").arg(path)), qPrintable(f.error()));
    }

    void a_recording_whose_transcription_failed_waits_for_the_next_start()
    {
        Fixture f({}, 0, {});
        Script failing;
        failing.return_code = 7;
        write_model(f.home.models() + "/" + DEFAULT_MODEL_NAME, failing);
        QTRY_VERIFY(f.ctx->model_manager->pick(DEFAULT_MODEL_NAME).has_value());
        f.record_second();
        // Read while the recording is still running, since the tap below ends it.
        const QString path = *f.ctx->recorder->state().file_path;
        f.tap();
        f.settle();
        QVERIFY(f.entries().isEmpty());
        const QStringList lines = f.error().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[1], QStringLiteral("The recording stays in %1 and is tried again at the next start.").arg(path));

        // The restart happens on the same home folder with a working model in place of the failing
        // one, so the only thing that changes the outcome is the second try.
        f.quit();
        f.home.model(DEFAULT_MODEL_NAME);
        f.start();
        f.core->recover_unfinished_recordings();
        f.settle();
        QCOMPARE(f.entries().size(), 1);
        QVERIFY(!QFile::exists(path));
    }

    void a_cancelled_recording_is_kept_without_an_entry()
    {
        Fixture f({}, 400);
        const QString path = cut_off_recording(cache_dir(f), 1700000000000, kBytesPerSecond, 0);
        f.core->recover_unfinished_recordings();
        QTRY_VERIFY(f.core->is_transcribing());
        // Cancelling takes a held button: it is released only once the helper says the cancel was
        // taken.
        QTest::mousePress(f.button(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(f.helper(), QStringLiteral("Cancelling\u2026"), 5000);
        QTest::mouseRelease(f.button(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(f.helper(), QStringLiteral("Transcription cancelled."), kJobTimeoutMs);
        f.settle();
        QVERIFY(f.entries().isEmpty());
        // Cancelled audio leaves the cache for the recordings folder under the same file name. The
        // user loses nothing, and the next start has nothing to recover.
        QVERIFY(!QFile::exists(path));
        QVERIFY(QFile::exists(QDir(f.ctx->paths.recordings_dir).filePath(QFileInfo(path).fileName())));
        QCOMPARE(f.error(), QString());
    }

    void a_recording_cancelled_while_transcribed_is_kept_without_an_entry()
    {
        Fixture f({}, 400);
        f.record_second();
        const QString path = *f.ctx->recorder->state().file_path;
        f.tap();
        QTRY_VERIFY(f.core->is_transcribing());
        QTest::mousePress(f.button(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(f.helper(), QStringLiteral("Cancelling\u2026"), 5000);
        QTest::mouseRelease(f.button(), Qt::LeftButton);
        f.settle();
        // Polled for, as the move may come a little after the cancelled job itself.
        QTRY_VERIFY(!QFile::exists(path));
        QVERIFY(f.entries().isEmpty());
        QVERIFY(QFile::exists(QDir(f.ctx->paths.recordings_dir).filePath(QFileInfo(path).fileName())));
    }

    void a_recording_still_transcribed_at_quit_is_recovered_at_the_next_start()
    {
        Fixture f({}, 400);
        f.record_second();
        const QString path = *f.ctx->recorder->state().file_path;
        f.tap();
        QTRY_VERIFY(f.core->is_transcribing());
        // Quitting in the middle of a run is not a cancel: the file has to stay in the cache,
        // where the next start looks.
        f.quit();
        QVERIFY(QFile::exists(path));
        f.home.model(DEFAULT_MODEL_NAME);  // quick now
        f.start();
        f.core->recover_unfinished_recordings();
        f.settle();
        QCOMPARE(f.entries().size(), 1);
        QVERIFY(!QFile::exists(path));
    }

    // A recovery that takes Ambrel down (a model or a library that crashes on this
    // audio) would do so again at every start: such a file is kept and said, not tried.
    void a_recovery_that_never_ended_is_not_tried_again()
    {
        Fixture f({}, 400);
        const QString path = cut_off_recording(cache_dir(f), 1700000000000, kBytesPerSecond, 0);
        f.core->recover_unfinished_recordings();
        QTRY_VERIFY(f.core->is_transcribing());
        const QDir cache(cache_dir(f));
        QTRY_COMPARE(cache.entryList(QDir::Files).size(), 2);  // the running recovery's mark beside it
        // What a crash at this moment leaves in the cache folder.
        QMap<QString, QByteArray> left;
        // The bytes are copied while the run is under way, because an orderly quit may still
        // finish the job or tidy up the mark, which a crash could not.
        for (const QString& name : cache.entryList(QDir::Files))
            left.insert(name, read_file(cache.filePath(name)));
        f.quit();
        // Whatever the quit left is cleared first, so that the folder holds exactly the copied
        // state and nothing newer.
        for (const QString& name : cache.entryList(QDir::Files))
            QFile::remove(cache.filePath(name));
        for (auto it = left.cbegin(); it != left.cend(); ++it)
            QVERIFY(write_file(cache.filePath(it.key()), it.value()));

        f.start();
        // The run may have ended in the meantime: what matters is what the new start does.
        const qsizetype entries = f.entries().size();
        f.core->recover_unfinished_recordings();
        f.settle();
        QCOMPARE(f.entries().size(), entries);
        QVERIFY(QFile::exists(path));
        QCOMPARE(f.error(), TranscriptionJobs::unfinished_failure(UnfinishedRecordings::ATTEMPT_NEVER_ENDED, path));

        // Imported by the user, it is an entry like any other, and the mark goes with it.
        f.core->import_files({path});
        f.settle();
        QCOMPARE(f.entries().size(), entries + 1);
        // With the recording itself gone, the empty folder expected at the end shows that the mark
        // was removed too and that the restart made no new one.
        QFile::remove(path);
        f.quit();
        f.start();
        f.core->recover_unfinished_recordings();
        f.settle();
        QCOMPARE(cache.entryList(QDir::Files), QStringList());
    }

    void without_a_model_the_recordings_wait()
    {
        Fixture f({}, 0, {});
        const QString path = cut_off_recording(cache_dir(f), 1700000000000, kBytesPerSecond, 0);
        f.core->recover_unfinished_recordings();
        // A recording started meanwhile is the user's, not a leftover.
        f.record_second();
        const QString current = *f.ctx->recorder->state().file_path;
        // Gives a job started by mistake time to show itself before the check that none is
        // running.
        QTest::qWait(100);
        QVERIFY(!f.core->is_transcribing());
        QVERIFY(QFile::exists(path));

        // The model's arrival alone has to set off the waiting recovery; it is not asked for a
        // second time.
        f.home.model(DEFAULT_MODEL_NAME);
        QTRY_COMPARE_WITH_TIMEOUT(f.entries().size(), 1, kJobTimeoutMs);
        // The date tells which audio this entry came from: the leftover, not the recording now
        // running.
        QCOMPARE(f.entries()[0].created_at, 1700000000.0);
        QVERIFY(f.recording());
        QVERIFY(QFile::exists(current));
        f.tap();
        f.settle();
        // The user's own recording, undisturbed by the recovery beside it, becomes the second
        // entry once it is stopped.
        QCOMPARE(f.entries().size(), 2);
    }
};

// Makes the application object the window needs and runs the slots. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(RecordingRecoveryTest)
#include "test_recording_recovery.moc"
