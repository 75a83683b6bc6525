#include "catalogue/speech_models.h"
#include "support/sound_file_fixture.h"
#include "support/standin_script.h"
#include "support/test_files.h"
#include "support/test_paths.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A throwaway home for the program: data, cache and runtime folders, and where it
// finds the speech libraries.
QProcessEnvironment environment(const QTemporaryDir& home, const QString& lib_dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_CACHE_HOME", home.path() + "/cache");
    env.insert("XDG_RUNTIME_DIR", home.path());
    env.insert("AMBREL_WHISPER_LIB_DIR", lib_dir);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

// The stand-in speech libraries in home/libs and a default model that hears `text`.
void install_speech(const QTemporaryDir& home, const QString& text)
{
    ambrel::test::install_standin_set(home.filePath("libs"));
    ambrel::test::Script script;
    script.segments = {{0, 100, text.toUtf8()}};
    ambrel::test::write_model(home.filePath("data/Ambrel/whisper-models/") + ambrel::DEFAULT_MODEL_NAME, script);
}

QByteArray second_of_audio()
{
    return ambrel::test::wav_bytes(16000, 1, 16, false, 32000, QByteArray(32000, '\x02'));
}

}  // namespace

// Start-up of the real executable, as a user would run it.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void missing_speech_libraries_end_start_up_with_the_search_report()
    {
        QTemporaryDir home;
        const QString missing = home.path() + "/no-such-dir";
        // A private copy, so that the libraries the build bundles are not found instead.
        const QString prefix = home.path() + "/prefix";
        QVERIFY(QDir().mkpath(prefix + "/bin"));
        QVERIFY(QFile::copy(ambrel::test::bin_dir() + "/ambrel", prefix + "/bin/ambrel"));
        QProcess app;
        app.setProcessEnvironment(environment(home, missing));
        app.start(prefix + "/bin/ambrel", {});
        QVERIFY(app.waitForFinished(30000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QVERIFY(app.exitCode() != 0);
        const QString err = QString::fromUtf8(app.readAllStandardError());
        // Each place looked at, the missing ones too, and how to give the libraries.
        QVERIFY2(err.contains("Unable to locate whisper.cpp shared libraries. Checked: " + missing
                              + ": path does not exist, " + prefix + "/lib/"),
                 qPrintable(err));
        QVERIFY2(err.contains(prefix + "/lib/ambrel/"), qPrintable(err));
        QVERIFY2(err.contains("Set AMBREL_WHISPER_LIB_DIR"), qPrintable(err));
        // The per-user folders were made before the libraries were looked for.
        QVERIFY(QDir(home.path() + "/data/Ambrel/whisper-models").exists());
    }

    // As a file manager's "Open with" starts it: the files are imported in order.
    void files_on_the_command_line_are_imported()
    {
        QTemporaryDir home;
        install_speech(home, " From the command line");
        QVERIFY(ambrel::test::write_file(home.filePath("talk one.wav"), second_of_audio()));
        QVERIFY(ambrel::test::write_file(home.filePath("notes.wav"), second_of_audio()));

        QProcess app;
        app.setProcessEnvironment(environment(home, home.filePath("libs")));
        app.setWorkingDirectory(home.path());
        app.start(ambrel::test::bin_dir() + "/ambrel", {"talk one.wav", "notes.wav"});
        QVERIFY(app.waitForStarted());
        const QString recordings = home.path() + "/data/Ambrel/recordings/";
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recordings + "notes.wav"), 30000);
        QVERIFY(QFile::exists(recordings + "talk_one.wav"));
        QTRY_VERIFY_WITH_TIMEOUT(ambrel::test::read_file(home.path() + "/data/Ambrel/transcripts.json")
                                         .count("\"source\": \"import\"") == 2,
                                 10000);
        app.terminate();
        QVERIFY(app.waitForFinished(10000));
        // The first file named is the older entry.
        const QByteArray history = ambrel::test::read_file(home.path() + "/data/Ambrel/transcripts.json");
        QVERIFY(history.indexOf("notes.wav") < history.indexOf("talk_one.wav"));
        QVERIFY(history.contains("\"text\": \"From the command line\""));
    }

    // "Open with" while Ambrel runs: the second start hands the file over and ends;
    // the running window transcribes it into the one history.
    void a_second_start_hands_its_file_to_the_running_window()
    {
        QTemporaryDir home;
        install_speech(home, " Handed over");
        QVERIFY(ambrel::test::write_file(home.filePath("later.wav"), second_of_audio()));
        const QProcessEnvironment env = environment(home, home.filePath("libs"));

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(ambrel::test::bin_dir() + "/ambrel", {});
        QVERIFY(first.waitForStarted());
        // Running once it listens: its socket is the runtime folder's one special file.
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(home.path()).entryList({"ambrel-*"}, QDir::System).isEmpty(), 30000);

        QProcess second;
        second.setProcessEnvironment(env);
        // A relative name, from another folder than the running window's.
        second.setWorkingDirectory(home.path());
        second.start(ambrel::test::bin_dir() + "/ambrel", {"later.wav"});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardError(), QByteArray());
        QCOMPARE(first.state(), QProcess::Running);

        QTRY_VERIFY_WITH_TIMEOUT(ambrel::test::read_file(home.path() + "/data/Ambrel/transcripts.json")
                                     .contains("\"text\": \"Handed over\""),
                                 30000);
        QVERIFY(QFile::exists(home.path() + "/data/Ambrel/recordings/later.wav"));
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
    }

    // A window killed while recording left its file behind, cut off; the next start
    // transcribes it. A window with another history on the same cache folder, started
    // while the first runs, leaves it alone.
    void a_recording_left_unfinished_is_recovered_by_one_window_only()
    {
        QTemporaryDir home;
        install_speech(home, " Recovered");
        const QString leftover = home.path() + "/cache/Ambrel/ambrel-recording-1700000000000.wav";
        QVERIFY(ambrel::test::write_file(
            leftover, ambrel::test::wav_bytes(16000, 1, 16, false, 0, QByteArray(32000, '\x02'))));
        QVERIFY(ambrel::test::write_file(home.filePath("later.wav"), second_of_audio()));

        // The first window has no model: it keeps the leftover waiting.
        QTemporaryDir other_data;
        QProcessEnvironment first_env = environment(home, home.filePath("libs"));
        first_env.insert("XDG_DATA_HOME", other_data.path());
        first_env.insert("XDG_RUNTIME_DIR", other_data.path());
        QProcess first;
        first.setProcessEnvironment(first_env);
        first.start(ambrel::test::bin_dir() + "/ambrel", {});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(other_data.path()).entryList({"ambrel-*"}, QDir::System).isEmpty(), 30000);

        const QString history = home.path() + "/data/Ambrel/transcripts.json";
        QProcess second;
        second.setProcessEnvironment(environment(home, home.filePath("libs")));
        second.setWorkingDirectory(home.path());
        second.start(ambrel::test::bin_dir() + "/ambrel", {"later.wav"});
        QVERIFY(second.waitForStarted());
        // Leftovers are looked at before the command line's files are imported.
        QTRY_VERIFY_WITH_TIMEOUT(ambrel::test::read_file(history).contains("\"source\": \"import\""), 30000);
        QVERIFY(!ambrel::test::read_file(history).contains("\"source\": \"microphone\""));
        QVERIFY(QFile::exists(leftover));
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
        second.terminate();
        QVERIFY(second.waitForFinished(10000));

        QProcess third;
        third.setProcessEnvironment(environment(home, home.filePath("libs")));
        third.start(ambrel::test::bin_dir() + "/ambrel", {});
        QVERIFY(third.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(ambrel::test::read_file(history).contains("\"source\": \"microphone\""), 30000);
        third.terminate();
        QVERIFY(third.waitForFinished(10000));
        const QByteArray written = ambrel::test::read_file(history);
        QVERIFY2(written.contains("\"created_at\": 1700000000"), written.constData());
        QVERIFY(written.contains("\"text\": \"Recovered\""));
        QVERIFY(!QFile::exists(leftover));
        QVERIFY(QFile::exists(home.path() + "/data/Ambrel/recordings/ambrel-recording-1700000000000.wav"));
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "test_startup.moc"
