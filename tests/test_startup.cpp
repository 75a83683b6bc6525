#include "support/test_paths.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Start-up of the real executable, as a user would run it.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void missing_speech_libraries_end_start_up_with_the_search_report()
    {
        QTemporaryDir home;
        const QString missing = home.path() + "/no-such-dir";
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("XDG_CACHE_HOME", home.path() + "/cache");
        env.insert("AMBREL_WHISPER_LIB_DIR", missing);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        app.setProcessEnvironment(env);
        app.start(ambrel::test::bin_dir() + "/ambrel", {});
        QVERIFY(app.waitForFinished(30000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QVERIFY(app.exitCode() != 0);
        const QString err = QString::fromUtf8(app.readAllStandardError());
        QVERIFY2(err.contains("Unable to locate whisper.cpp shared libraries. Checked: " + missing + ": path does not exist"),
                 qPrintable(err));
        // The per-user folders were made before the libraries were looked for.
        QVERIFY(QDir(home.path() + "/data/Ambrel/whisper-models").exists());
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "test_startup.moc"
