#include "audio/audio_format.h"
#include "native/whisper_cpp_runtime.h"
#include "services/whisper_engine.h"
#include "services/whisper_model_manager.h"
#include "services/whisper_transcriber.h"
#include "stores/settings_store.h"
#include "stores/transcript_store.h"
#include "support/sound_file_fixture.h"
#include "support/standin_script.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sndfile.h>

using namespace ambrel;
using namespace ambrel::test;

namespace {

// One segment from 0 to end_ticks. A tick is 10 ms, so the default of 150 is what the tests below
// see as an end of 1500 ms.
Script speech(const QByteArray& text, qint64 end_ticks = 150)
{
    Script script;
    script.segments = {{0, end_ticks, text}};
    return script;
}

}  // namespace

// The order of the members matters: they are destroyed from the last to the first, so the
// transcriber goes before the engine and settings it points to, the engine before its manager, and
// the temporary folder after all of them.
class WhisperTranscriberTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    // Filled once in initTestCase() and shared by all tests, unlike root_.
    QString libs_;
    QString root_;  // per test
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<WhisperModelManager> manager_;
    std::unique_ptr<WhisperEngine> engine_;
    std::unique_ptr<WhisperTranscriber> transcriber_;
    std::unique_ptr<StandinInspector> seen_;

    QString cache_dir() const { return root_ + "/cache"; }
    QString recordings_dir() const { return root_ + "/data/recordings"; }
    QString models_dir() const { return root_ + "/data/whisper-models"; }

    // Also called by a test that needs another recordings folder; engine and settings stay the
    // same. The explicit reset() matters: a plain assignment would build the new transcriber while
    // the old one still exists.
    void make_transcriber(const QString& recordings)
    {
        transcriber_.reset();
        transcriber_ = std::make_unique<WhisperTranscriber>(engine_.get(), settings_.get(), recordings, cache_dir());
    }

    // The default model, answering with `script`.
    QString install_model(const Script& script)
    {
        // No test here chooses a model in the settings, so this name has to be the one the
        // defaults lead to. The path is returned for comparison with the entry's model.
        const QString path = models_dir() + "/ggml-tiny-q5_1.bin";
        write_model(path, script);
        return path;
    }

    // A 16 kHz mono 16-bit WAV as the recorder writes it.
    QString recording(const QString& name = QStringLiteral("ambrel-recording-1700000000123.wav"), int frames = 16000)
    {
        QDir().mkpath(cache_dir());
        const QString path = cache_dir() + "/" + name;
        const std::vector<float> samples = tone(frames, 1);
        const QString error = write_sound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, samples);
        // QVERIFY returns without a value and so cannot be used in a helper that returns one; an
        // empty path reports the failed write instead.
        return error.isEmpty() ? path : QString();
    }

    // Writes outside the cache and the recordings folder, like a file the user owns. Format, rate
    // and channels decide whether an import can be kept as it is or must be converted. Frames
    // count per channel: 44100 at 44100 Hz is one second, in stereo too.
    QString user_file(const QString& name, int format, int rate, int channels, int frames)
    {
        const QString path = root_ + "/user/" + name;
        QDir().mkpath(root_ + "/user");
        const std::vector<float> samples = tone(frames, channels);
        const QString error = write_sound(path, format, rate, channels, samples);
        return error.isEmpty() ? path : QString();
    }

    // A folder that was never made gives an empty list as well, so comparing with QStringList()
    // covers both "cleaned up" and "never used". Names starting with a dot are not listed.
    QStringList cache_files() const
    {
        return QDir(cache_dir()).entryList(QDir::Files);
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<TranscriptionEntry>();
        // Checked before any path is derived from the folder. A failure in initTestCase() keeps
        // the test functions from running.
        QVERIFY(tmp_.isValid());
        libs_ = tmp_.filePath("libs");
        install_standin_set(libs_);
    }

    // Runs before each test function and, for tests with data, before each row.
    void init()
    {
        root_ = tmp_.filePath(QString::fromLatin1(QTest::currentTestFunction()));
        // Rows of one function need separate folders, or files kept by one row would count as
        // taken names in the next. The tag is hashed because tags hold spaces, colons and
        // apostrophes. Tests without data have no tag and use the bare function name.
        if (const char* tag = QTest::currentDataTag()) {
            root_ += "-" + QString::number(qHash(QString::fromUtf8(tag)));
        }
        settings_ = std::make_unique<SettingsStore>(root_ + "/data/settings.json");
        // The root is new, so there is no file to read and every test starts from the store's
        // defaults, such as no language set.
        settings_->load();
        // The second folder is never created, which leaves install_model() as the one source of
        // models. The engine failure test relies on that.
        manager_ = std::make_unique<WhisperModelManager>(models_dir(), root_ + "/no-bundle");
        engine_ = std::make_unique<WhisperEngine>(manager_.get(), nullptr, QStringList{libs_});
        seen_ = std::make_unique<StandinInspector>(engine_->runtime().lib());
        // Drops what earlier tests recorded; otherwise a test that expects count("full") to be 0
        // could see their calls.
        seen_->reset();
        make_transcriber(recordings_dir());
    }

    // The transcriber holds a plain pointer to the engine and so goes first. Only once the engine
    // is gone can the count show whether it released each context it opened. This runs after
    // failed and skipped tests too.
    void cleanup()
    {
        transcriber_.reset();
        engine_.reset();
        QCOMPARE(seen_->open_contexts(), 0);
    }

    void recording_becomes_an_entry()
    {
        // The blanks around the text are there to be trimmed, both in the entry and in its
        // segment.
        const QString model = install_model(speech("  Hello there. "));
        settings_->set_whisper_threads(2);
        settings_->set_warmup_prompt(QStringLiteral("Names: Quill"));
        const QString wav = recording();

        const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        const Outcome<CreatedEntry> outcome = transcriber_->transcribe_recording(wav, 1000);
        QVERIFY2(outcome, qPrintable(outcome.error()));
        const TranscriptionEntry& entry = outcome->entry;

        QVERIFY(QRegularExpression("^tx-[0-9a-f]{32}$").match(entry.id).hasMatch());
        // created_at is in seconds with a fraction; one millisecond of slack allows for rounding
        // in the conversion.
        QVERIFY(entry.created_at >= before - 0.001);
        QCOMPARE(entry.source, EntrySource::Microphone);
        QCOMPARE(entry.text, QStringLiteral("Hello there."));
        QCOMPARE(entry.duration_ms, 1000);
        QCOMPARE(entry.model, std::optional<QString>(model));
        QCOMPARE(entry.audio_path, QDir::toNativeSeparators(recordings_dir() + "/ambrel-recording-1700000000123.wav"));
        QCOMPARE(entry.segments.size(), 1);
        QCOMPARE(entry.segments[0].text, QStringLiteral("Hello there."));
        // 150 ticks of 10 ms. The segment may end after the measured 1000 ms: neither value is cut
        // to fit the other.
        QCOMPARE(entry.segments[0].end_ms, 1500);
        QCOMPARE(entry.segments[0].confidence, std::nullopt);
        // The stand-in's tokens " ", " Hello", " there", ".", " " share the segment.
        const QList<TranscriptionWord> words{{"Hello", 300, 600, double(0.8f)}, {"there.", 600, 1200, double(0.7f)}};
        // A token with a leading blank starts a word and one without joins the word before it, so
        // " there" and "." become "there." from 600 to 1200; blank tokens give no word. The
        // confidences are written as widened floats because double(0.8f) is not equal to 0.8.
        QCOMPARE(entry.segments[0].words, words);
        QCOMPARE(entry.state, EntryState::Active);
        // A successful outcome can still carry these errors, so checking the outcome alone would
        // not notice audio that was not kept.
        QVERIFY(!outcome->keep_error && !outcome->save_error);

        // Moved, not copied.
        QVERIFY(!QFile::exists(wav));
        QVERIFY(QFile::exists(entry.audio_path));

        // Options come from the settings.
        QCOMPARE(seen_->full_int("n_threads"), 2);
        QCOMPARE(seen_->full_text("initial_prompt"), std::optional<QByteArray>("Names: Quill"));
        QCOMPARE(seen_->full_int("translate"), 0);
    }

    // The spoken language setting reaches the library; translation works with it.
    void the_language_setting_reaches_the_library_data()
    {
        QTest::addColumn<std::optional<QString>>("language");
        QTest::addColumn<bool>("translate");
        QTest::newRow("detected") << std::optional<QString>() << false;
        QTest::newRow("German") << std::optional<QString>("de") << false;
        QTest::newRow("German into English") << std::optional<QString>("de") << true;
    }
    void the_language_setting_reaches_the_library()
    {
        QFETCH(std::optional<QString>, language);
        QFETCH(bool, translate);
        install_model(speech("Hallo."));
        settings_->set_language(language);
        settings_->set_flag(&SettingsState::translate_to_english, translate);
        const Outcome<CreatedEntry> outcome = transcriber_->transcribe_recording(recording(), 1000);
        QVERIFY2(outcome, qPrintable(outcome.error()));
        const std::optional<QByteArray> seen = seen_->full_text("language");
        // With no language set the library must be given none at all, rather than an empty text.
        QCOMPARE(seen, language ? std::optional<QByteArray>(language->toUtf8()) : std::nullopt);
        QCOMPARE(seen_->full_int("translate"), translate ? 1 : 0);
    }

    // A change made while an import is being prepared is for the next job: the job
    // runs with the settings it started with.
    void an_import_keeps_the_settings_it_started_with()
    {
        install_model(speech("Hallo."));
        bool changed = false;
        // The stop callback serves as a hook into the running job: it is asked during preparation,
        // changes the setting once, and returns false so that the job goes on. The 44.1 kHz stereo
        // source makes sure there is a conversion to interrupt.
        const auto change_during_preparation = [&] {
            if (!changed) {
                changed = true;
                settings_->set_language(QStringLiteral("de"));
            }
            return false;
        };
        const Outcome<CreatedEntry> outcome = transcriber_->transcribe_import(
            user_file("talk.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 44100), std::nullopt, {},
            change_during_preparation);
        QVERIFY2(outcome, qPrintable(outcome.error()));
        // Without this the test would also pass if the callback had never been called.
        QVERIFY(changed);
        QCOMPARE(seen_->full_text("language"), std::nullopt);
    }

    // A pipe would block the job until someone writes to it, and quitting with it.
    void a_pipe_is_refused_at_once()
    {
        install_model(speech("Hallo."));
        const QString fifo = root_ + "/user/stream.wav";
        // mkfifo() does not create missing parent folders.
        QDir().mkpath(root_ + "/user");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const Outcome<CreatedEntry> outcome = transcriber_->transcribe_import(fifo, std::nullopt);
        QVERIFY(!outcome);
        QCOMPARE(outcome.error(), QStringLiteral("Not an audio file: only regular files can be imported."));
    }

    // The file is opened once: a name swapped for a pipe after that is never opened,
    // neither by the engine nor for the kept copy, which would wait for a writer.
    void an_import_reads_the_file_it_opened_whatever_its_name_becomes()
    {
        install_model(speech("Hallo."));
        const QString source = user_file("talk.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 8000);
        // Read before the swap: afterwards the name belongs to a pipe, and opening it here would
        // wait for a writer.
        const QByteArray bytes = read_file(source);
        const QString fifo = root_ + "/user/fifo";
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        bool swapped = false;
        // rename() replaces the target in one step. The old file then has no name left and lives
        // on only through the handle the job already holds, so the kept copy can match only if it
        // is read from that handle.
        const auto swap_at_first_look = [&] {
            if (!swapped)
                swapped = ::rename(QFile::encodeName(fifo).constData(), QFile::encodeName(source).constData()) == 0;
            return false;
        };
        const Outcome<CreatedEntry> outcome = transcriber_->transcribe_import(source, std::nullopt, {}, swap_at_first_look);
        QVERIFY(swapped);
        QVERIFY2(outcome, qPrintable(outcome.error()));
        QCOMPARE(read_file(outcome->entry.audio_path), bytes);
        QCOMPARE(cache_files(), QStringList());
    }

    void duration_takes_the_first_known_length_data()
    {
        QTest::addColumn<bool>("import");
        QTest::addColumn<qint64>("measured_ms");
        QTest::addColumn<qint64>("expected_ms");
        // The stand-in's segment ends at 1500 ms; the file holds 62,500 ms.
        QTest::newRow("recording: measured length") << false << qint64(62500) << qint64(62500);
        // A measured length of 0 counts as unknown. The recording then takes the end of the
        // result's last segment, 150 ticks or 1500 ms, and not the 62,500 ms in its own header.
        QTest::newRow("recording measured as 0: the result's") << false << qint64(0) << qint64(1500);
        QTest::newRow("import: the file header's") << true << qint64(0) << qint64(62500);
    }

    void duration_takes_the_first_known_length()
    {
        QFETCH(bool, import);
        QFETCH(qint64, measured_ms);
        QFETCH(qint64, expected_ms);
        install_model(speech("Words."));
        // Multiplied first to stay exact: 10,000,000 / 10 = 1,000,000 frames, which is 62.5 s at
        // 16 kHz. Dividing first would cut 62.5 to 62.
        const int frames = 16000 * 625 / 10;
        const Outcome<CreatedEntry> outcome =
            import ? transcriber_->transcribe_import(user_file("long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, frames))
                   : transcriber_->transcribe_recording(recording("r.wav", frames), measured_ms);
        QVERIFY2(outcome, qPrintable(outcome.error()));
        QCOMPARE(outcome->entry.duration_ms, expected_ms);
    }

    void blank_result_keeps_the_audio_with_a_placeholder_text()
    {
        install_model(speech("   "));
        const Outcome<CreatedEntry> outcome = transcriber_->transcribe_recording(recording(), 1000);
        QVERIFY2(outcome, qPrintable(outcome.error()));
        // A result without text is still a success: the entry is made and the audio moved as
        // usual.
        QCOMPARE(outcome->entry.text, QStringLiteral("(no speech detected)"));
        QVERIFY(QFile::exists(outcome->entry.audio_path));
    }

    void suitable_import_is_copied_byte_for_byte_under_a_clean_name()
    {
        install_model(speech("Imported."));
        const QString source = user_file("My talk (final).wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 8000);
        const QByteArray bytes = read_file(source);

        const Outcome<CreatedEntry> first = transcriber_->transcribe_import(source, QStringLiteral("My talk (final).wav"));
        QVERIFY2(first, qPrintable(first.error()));
        QCOMPARE(first->entry.source, EntrySource::Import);
        // Blanks and brackets each become one underscore, so " (" gives two in a row; the dot of
        // the suffix stays.
        QCOMPARE(first->entry.audio_path, QDir::toNativeSeparators(recordings_dir() + "/My_talk__final_.wav"));
        QCOMPARE(read_file(first->entry.audio_path), bytes);
        QCOMPARE(read_file(source), bytes);  // the user's file stays

        // The same name again: time-stamped, then numbered within the same second.
        const Outcome<CreatedEntry> second = transcriber_->transcribe_import(source, QStringLiteral("My talk (final).wav"));
        const Outcome<CreatedEntry> third = transcriber_->transcribe_import(source, QStringLiteral("My talk (final).wav"));
        QVERIFY(second && third);
        // Both patterns must accept both forms. Within one second the third name gets "-2" after
        // the stamp; if the clock moves on between the calls, it gets a new stamp and no number.
        // That the names differ is checked separately.
        const QRegularExpression stamped("/My_talk__final_-(\\d+)(-2)?\\.wav$");
        QVERIFY2(stamped.match(QDir::fromNativeSeparators(second->entry.audio_path)).hasMatch(),
                 qPrintable(second->entry.audio_path));
        QVERIFY2(stamped.match(QDir::fromNativeSeparators(third->entry.audio_path)).hasMatch(),
                 qPrintable(third->entry.audio_path));
        QVERIFY(second->entry.audio_path != third->entry.audio_path);
        QCOMPARE(read_file(first->entry.audio_path), bytes);  // never overwritten
        QCOMPARE(QDir(recordings_dir()).entryList(QDir::Files).size(), 3);
    }

    void converted_import_is_kept_as_wav_and_its_temporary_file_removed_data()
    {
        QTest::addColumn<std::optional<QString>>("original_name");
        QTest::newRow("named by the window") << std::optional<QString>(QStringLiteral("talk.flac"));
        // Not the temporary "prepared-…" name of the converted copy.
        QTest::newRow("no name given: the user's file name") << std::optional<QString>();
    }

    void converted_import_is_kept_as_wav_and_its_temporary_file_removed()
    {
        QFETCH(std::optional<QString>, original_name);
        install_model(speech("Converted."));
        const QString source = user_file("talk.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 44100);
        const QByteArray bytes = read_file(source);

        const Outcome<CreatedEntry> outcome = transcriber_->transcribe_import(source, original_name);
        QVERIFY2(outcome, qPrintable(outcome.error()));
        QCOMPARE(outcome->entry.audio_path, QDir::toNativeSeparators(recordings_dir() + "/talk.wav"));
        // libsndfile requires the format field to be zero when opening for reading, and fills the
        // struct from the header.
        SF_INFO info{};
        SNDFILE* kept = sf_open(outcome->entry.audio_path.toLocal8Bit().constData(), SFM_READ, &info);
        QVERIFY(kept);
        // Closed before the comparisons, since a failing QCOMPARE leaves the function at once and
        // would leak the handle.
        sf_close(kept);
        QCOMPARE(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        QCOMPARE(info.samplerate, 16000);
        QCOMPARE(info.channels, 1);
        // 44100 frames at 44100 Hz are one second, and resampling to 16 kHz must not change that.
        QCOMPARE(outcome->entry.duration_ms, 1000);
        QCOMPARE(read_file(source), bytes);
        QCOMPARE(cache_files(), QStringList());
    }

    void abort_before_the_engine_data()
    {
        QTest::addColumn<bool>("import");
        QTest::addColumn<bool>("during_run");  // the stop comes with the first progress report
        QTest::newRow("recording") << false << false;
        QTest::newRow("converted import") << true << false;
        QTest::newRow("recording, during the run") << false << true;
        QTest::newRow("converted import, during the run") << true << true;
    }

    void abort_before_the_engine()
    {
        QFETCH(bool, import);
        QFETCH(bool, during_run);
        Script script = speech("Never.");
        script.progress = {10, 20, 30, 40};
        install_model(script);
        // Without during_run the stop is already set when first asked for, so the library's "full"
        // must not be called. With it the run starts, the first progress report sets the flag, and
        // "full" is counted once.
        std::atomic_bool stopping{!during_run};
        const auto progress = [&stopping](double) { stopping = true; };
        const auto stop = [&stopping] { return stopping.load(); };
        // Made for the import rows too, where it is a bystander: clearing away the prepared file
        // must not take other files in the cache with it.
        const QString wav = recording();
        const Outcome<CreatedEntry> outcome =
            import ? transcriber_->transcribe_import(user_file("x.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 1, 2205),
                                                     QStringLiteral("x.flac"), {progress, {}, {}}, stop)
                   : transcriber_->transcribe_recording(wav, 1000, EntrySource::Microphone, {}, {progress, {}, {}}, stop);
        QVERIFY(!outcome);
        // Tells a requested stop from a failure; the engine and preparation failures below expect
        // false here.
        QVERIFY(outcome.aborted());
        QCOMPARE(seen_->count("full"), during_run ? 1 : 0);
        QVERIFY(!QDir(recordings_dir()).exists() || QDir(recordings_dir()).isEmpty());
        // Only the recording stays in the cache; a prepared file is gone.
        QCOMPARE(cache_files(), QStringList{QFileInfo(wav).fileName()});
    }

    // The cache on another file system than the recordings folder: the move copies,
    // and nothing stays at the old path.
    void recording_moved_across_file_systems()
    {
        QTemporaryDir other(QStringLiteral("/dev/shm/ambrel-test-XXXXXX"));
        // A rename works only within one file system. On a shared device the move would succeed
        // without copying and the test would prove nothing.
        if (!other.isValid() || QStorageInfo(other.path()).device() == QStorageInfo(tmp_.path()).device())
            QSKIP("no second file system to move across");
        install_model(speech("Moved."));
        const QString wav = other.filePath("ambrel-recording-1.wav");
        QVERIFY(write_sound(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, tone(1600, 1)).isEmpty());
        // Read now, because the source is expected to be gone after the move.
        const QByteArray bytes = read_file(wav);

        const Outcome<CreatedEntry> outcome = transcriber_->transcribe_recording(wav, 100);
        QVERIFY2(outcome, qPrintable(outcome.error()));
        QVERIFY(!outcome->keep_error);
        QCOMPARE(outcome->entry.audio_path, QDir::toNativeSeparators(recordings_dir() + "/ambrel-recording-1.wav"));
        QCOMPARE(read_file(outcome->entry.audio_path), bytes);
        QVERIFY(!QFile::exists(wav));
    }

    // A link in the recordings folder that leads nowhere is a taken name: keeping
    // the audio under it would write wherever it points.
    void dangling_link_is_not_written_through()
    {
        install_model(speech("Linked."));
        const QString wav = recording();
        const QString outside = root_ + "/outside.wav";
        QVERIFY(QDir().mkpath(recordings_dir()));
        // QFile::exists() follows links and returns false for this one, so a check by that call
        // alone would take the name for free, and writing to it would create outside.wav.
        QVERIFY(QFile::link(outside, recordings_dir() + "/ambrel-recording-1700000000123.wav"));

        const Outcome<CreatedEntry> outcome = transcriber_->transcribe_recording(wav, 1000);
        QVERIFY2(outcome, qPrintable(outcome.error()));
        QVERIFY2(!outcome->keep_error, qPrintable(outcome->keep_error.value_or(QString())));
        // The taken name is avoided in the same way as for a repeated import, by adding a time
        // stamp.
        QVERIFY(QRegularExpression("/ambrel-recording-1700000000123-\\d+\\.wav$")
                    .match(QDir::fromNativeSeparators(outcome->entry.audio_path))
                    .hasMatch());
        QVERIFY(QFile::exists(outcome->entry.audio_path));
        QVERIFY(!QFileInfo::exists(outside));
        QVERIFY(!QFile::exists(wav));
    }

    void engine_failure_keeps_the_recording_where_it_is()
    {
        // No model installed anywhere.
        const QString wav = recording();
        const Outcome<CreatedEntry> outcome = transcriber_->transcribe_recording(wav, 1000);
        QVERIFY(!outcome);
        QVERIFY(!outcome.aborted());
        QVERIFY(!outcome.error().isEmpty());
        // The recording may leave the cache only once there is a transcript; until then this is
        // the only copy of the audio.
        QVERIFY(QFile::exists(wav));
    }

    void preparation_failure_reaches_the_caller()
    {
        install_model(speech("Never."));
        const QString path = root_ + "/user/notes.wav";
        // The suffix says WAV but the content does not, so the refusal has to come from reading
        // the file, before the engine runs.
        QVERIFY(write_file(path, "this is not audio at all"));
        const Outcome<CreatedEntry> outcome = transcriber_->transcribe_import(path, QStringLiteral("notes.wav"));
        QVERIFY(!outcome);
        QVERIFY(!outcome.aborted());
        QVERIFY(!outcome.error().isEmpty());
        QCOMPARE(seen_->count("full"), 0);
        QCOMPARE(cache_files(), QStringList());
    }

    void audio_that_cannot_be_kept_costs_no_transcript_data()
    {
        QTest::addColumn<bool>("import");
        QTest::addColumn<bool>("full_disk");  // else a folder that cannot be made
        QTest::newRow("recording") << false << false;
        QTest::newRow("import") << true << false;
        // 200 KB of audio for a 64 KB file system: the copy fails part way.
        QTest::newRow("recording, disk full") << false << true;
        QTest::newRow("import, disk full") << true << true;
    }

    void audio_that_cannot_be_kept_costs_no_transcript()
    {
        QFETCH(bool, import);
        QFETCH(bool, full_disk);
        install_model(speech("Still here."));
        QString recordings;
        bool mounted = false;
        // QSKIP and failing checks leave the function early, so unmounting hangs on scope exit.
        // The guard holds mounted by reference and sees its value at that time. A mount left
        // behind would keep the temporary folder from being removed.
        auto unmount = qScopeGuard([&] {
            if (mounted)
                QProcess::execute(QStringLiteral("umount"), {root_ + "/tiny"});
        });
        if (full_disk) {
            QVERIFY(QDir().mkpath(root_ + "/tiny"));
            QProcess mount;
            mount.start(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=64k", "tmpfs", root_ + "/tiny"});
            // All three are needed: waitForFinished() is false if the program could not start or
            // took too long, and a refused mount still ends normally, with a non-zero exit code.
            mounted = mount.waitForFinished() && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
            if (!mounted)
                QSKIP("a tiny file system needs mount rights");
            recordings = root_ + "/tiny/recordings";
        } else {
            // A folder below a regular file cannot be made, not even by root.
            QVERIFY(write_file(root_ + "/blocker", "x"));
            recordings = root_ + "/blocker/recordings";
        }
        // Replaces the transcriber from init(), which would keep audio in the ordinary folder.
        make_transcriber(recordings);

        // 100,000 frames of 2 bytes are about 200,000 bytes against the 65,536 available; the
        // blocked folder fails at any size, so 1600 frames will do.
        const int frames = full_disk ? 100000 : 1600;
        const QString path = import ? user_file("a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, frames)
                                    : recording(QStringLiteral("ambrel-recording-1.wav"), frames);
        const QByteArray bytes = read_file(path);
        const Outcome<CreatedEntry> outcome =
            import ? transcriber_->transcribe_import(path, QStringLiteral("a.wav")) : transcriber_->transcribe_recording(path, 100);
        QVERIFY2(outcome, qPrintable(outcome.error()));
        QVERIFY(outcome->keep_error && !outcome->keep_error->isEmpty());
        // The entry falls back to the source path: the cache file for a recording, the user's own
        // file for an import. That file must therefore stay whole and in place.
        QCOMPARE(outcome->entry.audio_path, QDir::toNativeSeparators(path));
        QCOMPARE(read_file(path), bytes);
        // No partial copy is left behind.
        QCOMPARE(QDir(recordings).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
};

// Creates a QCoreApplication, so no display is needed. The include after it brings in the moc
// code, which a Q_OBJECT class defined in a .cpp file needs.
QTEST_GUILESS_MAIN(WhisperTranscriberTest)
#include "test_whisper_transcriber.moc"
