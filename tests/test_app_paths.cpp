/*
 * Checks which paths `AppPaths::resolve` gives and which directories it makes, with the XDG
 * variables or HOME pointing into temporary directories. Each test sets its environment before it
 * calls `resolve`, since the result depends on those variables. A directory listing then shows
 * what was really created.
 */
#include "support/scoped_env.h"
#include "utils/app_paths.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

using namespace ambrel;

class AppPathsTest : public QObject {
    Q_OBJECT
private slots:
    void resolve_creates_the_four_directories_and_no_file()
    {
        // Declared before the overrides, so it is destroyed after them and the directory outlasts
        // the variables that point into it.
        QTemporaryDir root;
        test::ScopedEnv data("XDG_DATA_HOME", (root.path() + "/data").toUtf8());
        test::ScopedEnv cache("XDG_CACHE_HOME", (root.path() + "/cache").toUtf8());

        const AppPaths paths = AppPaths::resolve();
        QCOMPARE(paths.base_dir, root.path() + "/data/Ambrel");
        QCOMPARE(paths.settings_path, root.path() + "/data/Ambrel/settings.json");
        QCOMPARE(paths.transcripts_path, root.path() + "/data/Ambrel/transcripts.json");
        QCOMPARE(paths.recordings_dir, root.path() + "/data/Ambrel/recordings");
        QCOMPARE(paths.models_dir, root.path() + "/data/Ambrel/whisper-models");
        QCOMPARE(paths.temp_dir, root.path() + "/cache/Ambrel");

        // Lists paths relative to the root, with a slash after directories, so a stray file would
        // show up in the comparison. Sorting is needed because QDirIterator promises no order.
        auto listing = [&] {
            QStringList all;
            QDirIterator it(root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                all << it.fileInfo().filePath().mid(root.path().size()) + (it.fileInfo().isDir() ? "/" : "");
            }
            all.sort();
            return all;
        };
        const QStringList expected{"/cache/", "/cache/Ambrel/", "/data/", "/data/Ambrel/",
                                   "/data/Ambrel/recordings/", "/data/Ambrel/whisper-models/"};
        QCOMPARE(listing(), expected);

        AppPaths::resolve();  // a second resolve changes nothing
        QCOMPARE(listing(), expected);
    }

    void default_locations_follow_xdg()
    {
        test::ScopedEnv data("XDG_DATA_HOME", std::nullopt);
        test::ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
        QTemporaryDir home;
        // With no XDG values to go by, the defaults are built from HOME, so this keeps the test
        // out of the real home directory.
        test::ScopedEnv h("HOME", home.path().toUtf8());
        const AppPaths paths = AppPaths::resolve();
        QCOMPARE(paths.base_dir, home.path() + "/.local/share/Ambrel");
        QCOMPARE(paths.temp_dir, home.path() + "/.cache/Ambrel");
    }

    void uncreatable_directory_throws()
    {
        QTemporaryDir root;
        // A plain file where the data directory belongs blocks creation even for a superuser, whom
        // missing permissions would not stop.
        QFile blocker(root.path() + "/data");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        test::ScopedEnv data("XDG_DATA_HOME", (root.path() + "/data").toUtf8());
        test::ScopedEnv cache("XDG_CACHE_HOME", (root.path() + "/cache").toUtf8());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, AppPaths::resolve());
    }
};

QTEST_GUILESS_MAIN(AppPathsTest)
#include "test_app_paths.moc"
