/*
 * Drives a WhisperModelManager against real folders in a temporary directory and checks which .bin
 * model it picks, what it copies and which states it reports. A test lays out files in an
 * installed-models folder and a shipped-models folder and builds a manager over both; where
 * reports matter, it attaches a QSignalSpy before calling ensure_model(). The spied emissions are
 * compared, in order, with whole state values built by small helpers, so an extra or a missing
 * report fails as well. The tests share one temporary directory, which init() empties first, so a
 * test must create whatever it needs.
 */
#include "services/whisper_model_manager.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>

using namespace ambrel;

namespace {

// Creates the parent folders too, so a test can place a file before the manager has made its
// directory. A failed QVERIFY here records the failure but returns only from this helper; the
// calling test goes on.
void write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so the contents expected through this helper are
// non-empty ones.
QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// These three builders leave the fields that do not belong to the kind empty. Comparing whole
// states therefore also checks that, for example, a Ready state carries no message.
WhisperModelState ready(const QString& path) { return {WhisperModelKind::Ready, path, {}, {}}; }
WhisperModelState installing(const QString& name) { return {WhisperModelKind::Installing, {}, {}, name}; }
WhisperModelState failed(const QString& message) { return {WhisperModelKind::Failed, {}, message, {}}; }

// A spy holds one argument list for each emission, oldest first, and the state is the first
// argument. The result keeps that order, so a list comparison checks the sequence as well as the
// contents.
QList<WhisperModelState> emitted(const QSignalSpy& spy)
{
    QList<WhisperModelState> states;
    for (const QList<QVariant>& args : spy) {
        states.append(args.at(0).value<WhisperModelState>());
    }
    return states;
}

}  // namespace

class WhisperModelManagerTest : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    // Only a path after init(): the folder appears when write_file() or the manager's constructor
    // makes it.
    QString models_;
    QString bundled_;

private slots:
    // Qt Test calls this before each test function and again before each data row, so rows do not
    // see one another's files.
    void init()
    {
        QVERIFY(root_.isValid());
        models_ = root_.path() + "/data/whisper-models";
        bundled_ = root_.path() + "/app/models";
        // Removes the root folder itself along with its contents, which is why it is made again
        // right after.
        QDir(root_.path()).removeRecursively();
        QDir().mkpath(root_.path());
    }

    void constructor_creates_models_dir_with_parents()
    {
        WhisperModelManager manager(models_, bundled_);
        QVERIFY(QFileInfo(models_).isDir());
        QCOMPARE(manager.state(), WhisperModelState{});
        WhisperModelManager again(models_, bundled_);  // an existing directory is fine
    }

    void listing_puts_installed_first_and_ignores_other_entries()
    {
        write_file(models_ + "/b.bin", "b");
        write_file(models_ + "/a.bin", "a");
        write_file(models_ + "/notes.txt", "x");
        write_file(models_ + "/model.bin.part", "x");
        write_file(models_ + "/nested/deep.bin", "x");
        // A directory whose name ends like a model's: the suffix alone must not be enough to be
        // listed.
        QDir().mkpath(models_ + "/folder.bin");
        write_file(bundled_ + "/a.bin", "shipped a");  // also installed: listed once, as installed
        write_file(bundled_ + "/c.bin", "c");
        write_file(bundled_ + "/readme.md", "x");

        WhisperModelManager manager(models_, bundled_);
        QSignalSpy spy(&manager, &WhisperModelManager::state_changed);
        const QList<WhisperModelInfo> models = manager.available_models();

        QCOMPARE(models.size(), 3);
        // Compared as a set because the order among installed models is not fixed here; only their
        // place before the shipped ones is.
        const QSet<QString> installed{models[0].name, models[1].name};
        QCOMPARE(installed, (QSet<QString>{"a.bin", "b.bin"}));
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(models[i].location, ModelLocation::Installed);
            QCOMPARE(models[i].path, models_ + "/" + models[i].name);
        }
        // Three entries remain from four .bin files directly in the two folders: a and b
        // installed, then c. The shipped a.bin is dropped in favour of the installed one.
        QCOMPARE(models[2], (WhisperModelInfo{"c.bin", bundled_ + "/c.bin", ModelLocation::Bundled}));
        QCOMPARE(spy.count(), 0);  // listing never changes the state
        QCOMPARE(manager.state(), WhisperModelState{});
    }

    void listing_without_bundled_dir()
    {
        write_file(models_ + "/a.bin", "a");
        // A shipped folder that does not exist adds nothing to the list and is no error.
        WhisperModelManager manager(models_, root_.path() + "/missing");
        QCOMPARE(manager.available_models(),
                 (QList<WhisperModelInfo>{{"a.bin", models_ + "/a.bin", ModelLocation::Installed}}));
    }

    void preferred_installed_is_returned_with_one_ready_each_call()
    {
        write_file(models_ + "/a.bin", "a");
        write_file(models_ + "/pref.bin", "p");
        WhisperModelManager manager(models_, bundled_);
        QSignalSpy spy(&manager, &WhisperModelManager::state_changed);

        QCOMPARE(manager.ensure_model(QString("pref.bin")), models_ + "/pref.bin");
        QCOMPARE(manager.ensure_model(QString("pref.bin")), models_ + "/pref.bin");
        // An unchanged state is reported again.
        QCOMPARE(emitted(spy), (QList{ready(models_ + "/pref.bin"), ready(models_ + "/pref.bin")}));
        QCOMPARE(manager.state(), ready(models_ + "/pref.bin"));
    }

    void preferred_shipped_is_installed_by_copy()
    {
        // Another model is already installed, so this also shows that a preferred shipped model
        // wins over an installed one that was not asked for.
        write_file(models_ + "/other.bin", "installed");
        // 3 * 1048576 + 17 = 3145745 bytes: the odd 17 make the last chunk a short one, which a
        // copy that handles only full chunks would get wrong.
        write_file(bundled_ + "/pref.bin", QByteArray(3 * (1 << 20) + 17, 'm'));  // several chunks
        QFile::setPermissions(bundled_ + "/pref.bin", QFile::ReadOwner | QFile::ReadGroup);
        WhisperModelManager manager(models_, bundled_);
        QSignalSpy spy(&manager, &WhisperModelManager::state_changed);

        const QString installed = models_ + "/pref.bin";
        QCOMPARE(manager.ensure_model(QString("pref.bin")), installed);
        QCOMPARE(emitted(spy), (QList{installing("pref.bin"), ready(installed)}));
        QCOMPARE(read_file(installed), read_file(bundled_ + "/pref.bin"));
        // Bytes only: the shipped file's read-only mode is not carried over.
        QVERIFY(QFile::permissions(installed) & QFile::WriteOwner);

        // The copy now counts as installed, so the second call reports Ready alone, with no
        // Installing before it.
        spy.clear();
        QCOMPARE(manager.ensure_model(QString("pref.bin")), installed);
        QCOMPARE(emitted(spy), QList{ready(installed)});
    }

    void fallback_prefers_installed_over_shipped()
    {
        write_file(models_ + "/installed.bin", "i");
        write_file(bundled_ + "/shipped.bin", "s");
        WhisperModelManager manager(models_, bundled_);
        QSignalSpy spy(&manager, &WhisperModelManager::state_changed);

        QCOMPARE(manager.ensure_model(QString("missing.bin")), models_ + "/installed.bin");
        QCOMPARE(emitted(spy), QList{ready(models_ + "/installed.bin")});
        QVERIFY(!QFile::exists(models_ + "/shipped.bin"));  // shipped models are copied only when chosen
    }

    void no_preference_installs_first_shipped_data()
    {
        // No value and an empty string are different inputs for the optional, but both must mean
        // "no preference".
        QTest::addColumn<std::optional<QString>>("preferred");
        QTest::newRow("absent") << std::optional<QString>();
        QTest::newRow("empty") << std::optional<QString>(QString());
    }
    void no_preference_installs_first_shipped()
    {
        QFETCH(std::optional<QString>, preferred);
        write_file(bundled_ + "/x.bin", "x");
        write_file(bundled_ + "/y.bin", "y");
        WhisperModelManager manager(models_, bundled_);
        // Asks the manager which model it lists first instead of assuming x.bin, so the check
        // holds whatever order the folder listing gives.
        const QString first = manager.available_models().first().name;
        QSignalSpy spy(&manager, &WhisperModelManager::state_changed);

        QCOMPARE(manager.ensure_model(preferred), models_ + "/" + first);
        QCOMPARE(emitted(spy), (QList{installing(first), ready(models_ + "/" + first)}));
        // One file in the folder proves both that the other shipped model was not copied and that
        // no .part file stayed behind.
        QCOMPARE(QDir(models_).entryList(QDir::Files), QStringList{first});
    }

    void pick_names_what_ensure_model_would_load_without_installing()
    {
        write_file(bundled_ + "/shipped.bin", "s");
        WhisperModelManager manager(models_, bundled_);
        // pick() gives the shipped file where it lies now, whereas ensure_model() would copy it
        // and return a path in the models folder.
        QCOMPARE(manager.pick(QString("shipped.bin"))->path, bundled_ + "/shipped.bin");
        QCOMPARE(manager.pick(QString())->name, QStringLiteral("shipped.bin"));
        // The same manager sees a file added after its construction, and the installed model now
        // wins as the fallback.
        write_file(models_ + "/installed.bin", "i");
        QCOMPARE(manager.pick(QString("missing.bin"))->name, QStringLiteral("installed.bin"));
        QCOMPARE(manager.ensure_model(QString("missing.bin")), models_ + "/installed.bin");
        QVERIFY(!QFile::exists(models_ + "/shipped.bin"));
        // With nothing installed and no shipped folder there is nothing to fall back on, so the
        // result holds no value.
        QVERIFY(!WhisperModelManager(root_.path() + "/empty", QString()).pick(QString("x.bin")));
    }

    void watched_folders_report_changes()
    {
        WhisperModelManager manager(models_, bundled_);  // no shipped folder yet: not watched
        QSignalSpy changed(&manager, &WhisperModelManager::models_changed);
        write_file(models_ + "/before.bin", "b");
        // Runs the event loop for a while: a change notice could not arrive without it, and the
        // zero count below would prove nothing.
        QTest::qWait(50);
        QCOMPARE(changed.count(), 0);  // not watched until asked
        manager.watch_folders();
        write_file(models_ + "/added.bin", "a");
        // Waits in the event loop until the notice arrives or the macro's time limit passes. Only
        // "at least one" is asked, since a single write can raise several folder events.
        QTRY_VERIFY(changed.count() > 0);
        changed.clear();
        QFile::remove(models_ + "/added.bin");
        QTRY_VERIFY(changed.count() > 0);
    }

    // A preference is matched against plain file names, not resolved as a path. All three
    // spellings below lead to a real file, for example models_ + "/../pref.bin" is data/pref.bin,
    // yet each call falls back to a.bin.
    void preferred_with_directory_parts_matches_nothing()
    {
        write_file(models_ + "/a.bin", "a");
        write_file(models_ + "/sub/pref.bin", "nested");
        write_file(root_.path() + "/data/pref.bin", "outside");
        WhisperModelManager manager(models_, bundled_);

        QCOMPARE(manager.ensure_model(QString("sub/pref.bin")), models_ + "/a.bin");
        QCOMPARE(manager.ensure_model(QString("../pref.bin")), models_ + "/a.bin");
        QCOMPARE(manager.ensure_model(models_ + "/sub/pref.bin"), models_ + "/a.bin");
    }

    void no_models_fails_data()
    {
        QTest::addColumn<bool>("with_bundled_dir");
        QTest::newRow("both empty") << true;
        QTest::newRow("bundled dir missing") << false;
    }
    void no_models_fails()
    {
        QFETCH(bool, with_bundled_dir);
        if (with_bundled_dir) {
            QDir().mkpath(bundled_);
            // The shipped folder exists but holds no .bin file, so in this row it is empty only as
            // far as models go.
            write_file(bundled_ + "/model.gguf", "x");
        }
        write_file(models_ + "/sub/hidden.bin", "x");
        WhisperModelManager manager(models_, bundled_);
        QSignalSpy spy(&manager, &WhisperModelManager::state_changed);

        QCOMPARE(manager.ensure_model(QString("a.bin")), std::nullopt);
        // Failed is the only report: Installing is sent once a shipped model has been chosen, and
        // here there is none.
        QCOMPARE(emitted(spy), QList{failed("No Whisper models available")});
        QCOMPARE(manager.state(), failed("No Whisper models available"));
    }

    void failed_copy_reports_os_error_and_leaves_no_partial_file()
    {
        // /dev/full is a Linux device that opens normally and fails each write with ENOSPC. Where
        // it does not exist the test is skipped, not failed.
        if (!QFileInfo::exists("/dev/full")) {
            QSKIP("needs /dev/full to fail a write");
        }
        write_file(bundled_ + "/pref.bin", QByteArray(1 << 16, 'm'));
        QDir().mkpath(models_);
        // The write lands on a full device after the open succeeded, as on a full disk.
        QVERIFY(QFile::link("/dev/full", models_ + "/pref.bin.part"));
        WhisperModelManager manager(models_, bundled_);
        QSignalSpy spy(&manager, &WhisperModelManager::state_changed);

        QCOMPARE(manager.ensure_model(QString("pref.bin")), std::nullopt);
        // The message must be the system's own text for ENOSPC, so errno has to survive until the
        // state is built.
        QCOMPARE(emitted(spy), (QList{installing("pref.bin"), failed(QString::fromLocal8Bit(strerror(ENOSPC)))}));
        // Looks at the link itself: what must be gone is the entry in the models folder, not the
        // device it points to.
        QVERIFY(!QFileInfo(models_ + "/pref.bin.part").isSymLink());
        QVERIFY(!QFileInfo::exists(models_ + "/pref.bin"));

        // Nothing half-written is taken as installed: the next call copies again, and succeeds.
        spy.clear();
        // With the link removed, the .part file is an ordinary file this time and the copy goes
        // through.
        QCOMPARE(manager.ensure_model(QString("pref.bin")), models_ + "/pref.bin");
        QCOMPARE(read_file(models_ + "/pref.bin"), QByteArray(1 << 16, 'm'));
    }

    void failed_open_keeps_what_was_there()
    {
        write_file(bundled_ + "/pref.bin", "m");
        QDir().mkpath(models_ + "/pref.bin");  // a folder in the way: not a model, and not ours to remove
        WhisperModelManager manager(models_, bundled_);

        // The folder does not count as an installed model, so the shipped file is chosen and its
        // copy then cannot be put in place.
        QCOMPARE(manager.ensure_model(QString("pref.bin")), std::nullopt);
        QCOMPARE(manager.state().kind, WhisperModelKind::Failed);
        QVERIFY(!manager.state().message.value_or(QString()).isEmpty());
        QVERIFY(QFileInfo(models_ + "/pref.bin").isDir());
    }

    void stopped_install_leaves_nothing_and_the_next_one_completes()
    {
        const QByteArray bytes(3 << 20, 'm');  // three copy chunks
        write_file(bundled_ + "/pref.bin", bytes);
        WhisperModelManager manager(models_, bundled_);
        QSignalSpy spy(&manager, &WhisperModelManager::state_changed);

        int calls = 0;
        // The callback answers false the first time (1 > 1) and true the second (2 > 1), so the
        // install is stopped after it has begun, not before.
        QCOMPARE(manager.ensure_model(QString("pref.bin"), [&calls] { return ++calls > 1; }), std::nullopt);
        // A stop is not a failure: the state goes back to the default one instead of Failed.
        QCOMPARE(emitted(spy), (QList{installing("pref.bin"), WhisperModelState{}}));
        QCOMPARE(QDir(models_).entryList(QDir::Files | QDir::Hidden), QStringList());

        QCOMPARE(manager.ensure_model(QString("pref.bin"), [] { return false; }), models_ + "/pref.bin");
        QCOMPARE(read_file(models_ + "/pref.bin"), bytes);
    }

    void leftover_partial_copy_is_ignored_and_removed_at_the_next_install()
    {
        // What a crash in the middle of a copy leaves behind, and a download's part
        // file, which waits to be resumed.
        write_file(models_ + "/pref.bin.part", "half");
        write_file(models_ + "/other.bin.part", "half");
        write_file(models_ + "/download.bin.part", "half");
        write_file(bundled_ + "/pref.bin", "whole");
        write_file(bundled_ + "/other.bin", "whole");
        WhisperModelManager manager(models_, bundled_);

        const QList<WhisperModelInfo> models = manager.available_models();
        // The two shipped models only; the three .part files do not make anything count as
        // installed.
        QCOMPARE(models.size(), 2);
        QCOMPARE(models[0].location, ModelLocation::Bundled);

        QCOMPARE(manager.ensure_model(QString("pref.bin")), models_ + "/pref.bin");
        QCOMPARE(read_file(models_ + "/pref.bin"), QByteArray("whole"));
        // Installing pref.bin also cleared other.bin.part, which matches a shipped model.
        // download.bin.part has no shipped counterpart and stays.
        QCOMPARE(QDir(models_).entryList(QDir::Files | QDir::Hidden), (QStringList{"download.bin.part", "pref.bin"}));
    }

    void no_shipped_folder_means_no_shipped_models()
    {
        // An empty path must not stand for the working folder and its stray files.
        write_file(root_.path() + "/work/stray.bin", "x");
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(root_.path() + "/work"));
        WhisperModelManager manager(models_, QString());
        const QList<WhisperModelInfo> models = manager.available_models();
        // The working folder belongs to the whole process, so it is restored before the
        // comparison, which would leave the function at once on failure.
        QVERIFY(QDir::setCurrent(previous));
        QCOMPARE(models, QList<WhisperModelInfo>{});
    }
};

// Runs without a display but still with a QCoreApplication, whose event loop the folder-watching
// test needs.
QTEST_GUILESS_MAIN(WhisperModelManagerTest)
#include "test_whisper_model_manager.moc"
