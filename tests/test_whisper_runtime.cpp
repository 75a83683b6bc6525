#include "native/library_search.h"
#include "native/parakeet_context.h"
#include "native/whisper_cpp_runtime.h"
#include "native/whisper_runtime_error.h"
#include "support/whisper_error_text.h"
#include "support/scoped_env.h"
#include "support/standin_log_capture.h"
#include "support/standin_script.h"
#include "support/test_files.h"
#include "utils/log_categories.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

using namespace ambrel;
using namespace ambrel::test;

namespace {

// A failed search reads: this text, then "folder: reason" for each folder joined by ", ", then
// HOW_TO_FIX. The tests build whole messages from these pieces, so a change of punctuation shows
// up too.
const QString UNABLE = QStringLiteral("Unable to locate whisper.cpp shared libraries. Checked: ");
// What ends every failed search's message: how to give the libraries.
const QString HOW_TO_FIX = QStringLiteral(". ") + QLatin1String(ambrel::LIBRARY_SEARCH_HINT);
// Does two jobs: its presence puts main() in child mode, and its value is the file the child
// writes its report to.
const char* const CHILD_OUT = "AMBREL_TEST_CHILD_OUT";

// Files a layout row places: "dest=source", source being a stand-in file name,
// "variant/file" or "junk" (bytes no loader accepts).
void arrange(const QString& dir, const QStringList& files)
{
    QDir().mkpath(dir);
    for (const QString& entry : files) {
        // Splits at the first '='. "libwhisper.so.1.7.6=noversion/libwhisper.so" gives the
        // destination libwhisper.so.1.7.6 and the source noversion/libwhisper.so, which becomes
        // the file libwhisper.so of the variant noversion.
        const QString dest = QDir(dir).filePath(entry.section('=', 0, 0));
        const QString source = entry.section('=', 1);
        if (source == QLatin1String("junk")) {
            QDir().mkpath(QFileInfo(dest).absolutePath());
            QFile file(dest);
            // Throws because a QVERIFY would return only from this helper and let the test go on
            // with an incomplete folder.
            if (!file.open(QIODevice::WriteOnly))
                throw std::runtime_error("cannot write " + dest.toStdString());
            file.write(QByteArray(256, 'j'));
        } else if (source.contains('/')) {
            copy_standin(source.section('/', 1), dest, source.section('/', 0, 0));
        } else {
            copy_standin(source, dest);
        }
    }
}

// "path=path" entries for the five libraries of one folder.
QStringList unix_set(const QString& sub = {}, bool cuda = false)
{
    const QString prefix = sub.isEmpty() ? QString() : sub + '/';
    QStringList files;
    // The order matters to callers: the failure rows use mid(0, 3) to get a folder without
    // libwhisper, which works only while these three come first.
    for (const char* name : {GGML_BASE, GGML_CPU, GGML})
        files << prefix + name + '=' + name;
    if (cuda)
        files << prefix + GGML_CUDA + '=' + GGML_CUDA;
    files << prefix + WHISPER + '=' + WHISPER;
    return files;
}

// Shared objects loaded from below dir, in the loader's (load) order.
QStringList loaded_below(const QString& dir)
{
    // The prefix ends in '/' so that a folder such as "1-env" does not also match "1-env-set", and
    // so that cutting it off leaves a relative path.
    struct Walk {
        QByteArray prefix;
        QStringList found;
    } walk{QFile::encodeName(dir) + '/', {}};
    // The C callback cannot capture anything, so the walk's state travels through the data
    // pointer.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* w = static_cast<Walk*>(data);
            const QByteArray name(info->dlpi_name);
            if (name.startsWith(w->prefix))
                w->found << QFile::decodeName(name.mid(w->prefix.size()));
            // Zero means go on; any other value would end the walk at this library.
            return 0;
        },
        &walk);
    return walk.found;
}

QString load_error(const QStringList& dirs)
{
    // The constructor does the whole search, so building a runtime is all it takes to get the
    // error.
    return error_of([&] { WhisperCppRuntime runtime(dirs); });
}

// Child mode: the test executable copied into a prefix reports what the
// default search found there.
int run_child(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QFile out(qEnvironmentVariable(CHILD_OUT));
    // Exit code 2 means that no report could be written. A search that fails still exits with 0,
    // because the parent judges it by the report's text.
    if (!out.open(QIODevice::WriteOnly))
        return 2;
    try {
        // Built without a folder list, so it takes the default search, which depends on this
        // copy's location and environment.
        WhisperCppRuntime runtime;
        out.write("loaded " + runtime.library_dir().value_or(QString()).toUtf8());
    } catch (const WhisperRuntimeError& e) {
        out.write("error " + e.message().toUtf8());
    }
    return 0;
}

}  // namespace

// Except for the child-process test, the searches run in this one process and share its loader.
// That is why libraries are told apart by folder and no folder is filled for two layouts.
class TestWhisperRuntime : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    // Counts up over the whole run and is not reset between rows, so two rows that pass the same
    // name still get different folders.
    int layouts_ = 0;

    // A fresh folder for each layout: fresh copies are separate libraries for
    // the loader, so their load order can be observed.
    QString fresh_dir(const QString& name)
    {
        // The first call with "env" gives "1-env". The path is only named, not created:
        // environment_variable_comes_first needs it to be absent, and the other tests fill it
        // themselves.
        return tmp_.filePath(QStringLiteral("%1-%2").arg(++layouts_).arg(name));
    }

private slots:
    void initTestCase() { QVERIFY(tmp_.isValid()); }

    void environment_variable_comes_first()
    {
        const QString dir = fresh_dir(QStringLiteral("env"));
        {
            ScopedEnv env("AMBREL_WHISPER_LIB_DIR", dir.toUtf8());
            // Kept though missing; the failure text is checked in a clean prefix
            // (installed_tree_default_search), where no other folder qualifies.
            QCOMPARE(WhisperCppRuntime::default_search_dirs().value(0), dir);
        }
        // Set but empty is not the same as unset: taken literally it would add an empty path,
        // which Qt reads as the current folder.
        ScopedEnv empty("AMBREL_WHISPER_LIB_DIR", QByteArray());
        QVERIFY(!WhisperCppRuntime::default_search_dirs().contains(QString()));
    }

    // ---- Loading layouts ----

    void loads_a_layout_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("order");  // files loaded, in load order
        QTest::addColumn<bool>("cuda");

        QTest::newRow("installed tree") << unix_set()
                                        << QStringList{GGML_BASE, GGML_CPU, GGML, WHISPER} << false;
        // The CUDA library comes after libggml and before libwhisper in the expected order; the
        // row above shows that a folder without it loads too.
        QTest::newRow("installed tree with CUDA")
            << unix_set({}, true) << QStringList{GGML_BASE, GGML_CPU, GGML, GGML_CUDA, WHISPER}
            << true;
        // Here the libraries are spread over three sub-directories, so each one has to be looked
        // up on its own instead of in one common folder.
        QTest::newRow("build tree up to 1.9.0")
            << QStringList{"ggml/src/libggml-base.so=libggml-base.so",
                           "ggml/src/libggml-cpu.so=libggml-cpu.so", "ggml/src/libggml.so=libggml.so",
                           "ggml/src/ggml-cuda/libggml-cuda.so=libggml-cuda.so",
                           "src/libwhisper.so=libwhisper.so"}
            << QStringList{"ggml/src/libggml-base.so", "ggml/src/libggml-cpu.so",
                           "ggml/src/libggml.so", "ggml/src/ggml-cuda/libggml-cuda.so",
                           "src/libwhisper.so"}
            << true;
        QTest::newRow("build tree from 1.9.1")
            << unix_set(QStringLiteral("bin"), true)
            << QStringList{"bin/libggml-base.so", "bin/libggml-cpu.so", "bin/libggml.so",
                           "bin/libggml-cuda.so", "bin/libwhisper.so"}
            << true;
        QTest::newRow("names without lib")
            << QStringList{"ggml-base.so=libggml-base.so", "ggml-cpu.so=libggml-cpu.so",
                           "ggml.so=libggml.so", "whisper.so=libwhisper.so"}
            << QStringList{"ggml-base.so", "ggml-cpu.so", "ggml.so", "whisper.so"} << false;
        // Two files could serve as libwhisper. The 1.7.6 one is the variant without a version
        // function, so picking it would end in an error and not merely in a different path.
        QTest::newRow("versioned names")
            << QStringList{"libggml-base.so.0=libggml-base.so", "libggml-cpu.so.0=libggml-cpu.so",
                           "libggml.so.0=libggml.so", "libwhisper.so.1.7.6=noversion/libwhisper.so",
                           "libwhisper.so.1=libwhisper.so"}
            << QStringList{"libggml-base.so.0", "libggml-cpu.so.0", "libggml.so.0",
                           "libwhisper.so.1"}
            << false;
        // The ggml.so in the folder itself is junk, yet the layout loads with libggml.so from
        // ggml/src: an unusable file under one name does not spoil the folder.
        QTest::newRow("variants before sub-directories")
            << QStringList{"libggml-base.so=libggml-base.so", "libggml-cpu.so=libggml-cpu.so",
                           "ggml.so=junk", "ggml/src/libggml.so=libggml.so",
                           "libwhisper.so=libwhisper.so"}
            << QStringList{"libggml-base.so", "libggml-cpu.so", "ggml/src/libggml.so",
                           "libwhisper.so"}
            << false;
        // The copy in bin is the variant that cannot be used, so a search that preferred bin would
        // fail visibly.
        QTest::newRow("base before bin")
            << unix_set() + QStringList{"bin/libwhisper.so=noversion/libwhisper.so"}
            << QStringList{GGML_BASE, GGML_CPU, GGML, WHISPER} << false;
    }

    void loads_a_layout()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, order);
        QFETCH(bool, cuda);

        const QString dir = fresh_dir(QStringLiteral("layout"));
        arrange(dir, files);
        // Kept outside the lambda so that the runtime, and with it the loaded libraries, is still
        // there for the checks below.
        std::unique_ptr<WhisperCppRuntime> loaded;
        const QString error = error_of([&] {
            loaded = std::make_unique<WhisperCppRuntime>(QStringList{dir});
        });
        QVERIFY2(loaded, qPrintable(error));
        WhisperCppRuntime& runtime = *loaded;
        QCOMPARE(runtime.library_dir(), std::optional<QString>(dir));
        QCOMPARE(runtime.has_cuda(), cuda);
        // Exact list, so a library loaded twice, left out or taken from the wrong sub-directory
        // fails as surely as a wrong order.
        QCOMPARE(loaded_below(dir), order);
        // libwhisper closes each row's order, and lib() must be the handle of that file, not of
        // one of the ggml libraries.
        QCOMPARE(loaded_file(runtime.lib()), QDir(dir).filePath(order.constLast()));
        // These two calls run code inside the loaded library, which shows that the functions were
        // bound and not just found.
        QCOMPARE(runtime.context_default_params().gpu_device, 3);  // the stand-in's default
        QCOMPARE(runtime.full_default_params().n_threads, 4);
    }

    // A folder that fails half-way keeps none of its libraries loaded: the next
    // folder's would bind to them.
    void later_directory_loads_after_failures()
    {
        const QString missing = tmp_.filePath(QStringLiteral("missing"));
        const QString empty = fresh_dir(QStringLiteral("empty"));
        const QString half = fresh_dir(QStringLiteral("half"));
        const QString good = fresh_dir(QStringLiteral("good"));
        QDir().mkpath(empty);
        // The first three libraries are good and only libwhisper is junk, so the folder fails
        // after the others could already be loaded.
        arrange(half, {QString(GGML_BASE) + '=' + GGML_BASE, QString(GGML_CPU) + '=' + GGML_CPU,
                       QString(GGML) + '=' + GGML, QString(WHISPER) + "=junk"});
        arrange(good, unix_set());
        LogCapture log;
        WhisperCppRuntime runtime(QStringList{missing, empty, half, good});
        QCOMPARE(runtime.library_dir(), std::optional<QString>(good));
        QCOMPARE(loaded_below(half), QStringList());
        // Four: base, CPU, libggml and libwhisper, as unix_set() adds CUDA only on request.
        QCOMPARE(loaded_below(good).size(), 4);
        QVERIFY(log.messages().isEmpty());  // success is an info line, off by default
    }

    // A folder others can write to may hold anyone's library: it is passed over,
    // nothing of it loaded, unless the user names it.
    void a_folder_others_can_write_is_passed_over()
    {
        const QString shared = fresh_dir(QStringLiteral("shared"));
        const QString good = fresh_dir(QStringLiteral("good"));
        arrange(shared, unix_set());
        arrange(good, unix_set());
        // Set after the files are in place. Mode 0777 gives write access to group and others,
        // which is what the check objects to.
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
        {
            WhisperCppRuntime runtime(QStringList{shared, good});
            QCOMPARE(runtime.library_dir(), std::optional<QString>(good));
            QCOMPARE(loaded_below(shared), QStringList());
        }
        // The folder appears twice in the text: first as the entry that was searched, then as the
        // path found to be writable.
        const QString expected = UNABLE + shared + QStringLiteral(": not loaded, ") + shared
                                 + QStringLiteral(" can be written by group or others") + HOW_TO_FIX;
        QCOMPARE(load_error({shared}), expected);
        // The same folder list failed just above, so passing a folder to the constructor does not
        // count as naming it; the environment variable does.
        ScopedEnv env("AMBREL_WHISPER_LIB_DIR", shared.toUtf8());
        WhisperCppRuntime runtime(QStringList{shared});
        QCOMPARE(runtime.library_dir(), std::optional<QString>(shared));
    }

    void failure_texts_data()
    {
        // A reason may hold {dir}, or be {loader:file}, which failure_texts() replaces with what
        // the loader says about that file.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("reason");  // {dir} stands for the folder

        // Only the first library that is missing is reported, so the rows below add the libraries
        // one by one and the message moves on to the next.
        QTest::newRow("empty folder") << QStringList{} << "libggml-base not found under {dir}";
        QTest::newRow("no CPU library") << QStringList{"libggml-base.so=libggml-base.so"}
                                        << "libggml-cpu not found under {dir}";
        // A build with run-time CPU variants has no plain libggml-cpu.
        QTest::newRow("CPU variants instead of libggml-cpu")
            << QStringList{"libggml-base.so=libggml-base.so", "libggml-cpu-haswell.so=junk"}
            << "libggml not found under {dir}";
        QTest::newRow("no libggml")
            << QStringList{"libggml-base.so=libggml-base.so", "libggml-cpu.so=libggml-cpu.so"}
            << "libggml not found under {dir}";
        QTest::newRow("no libwhisper") << unix_set().mid(0, 3) << "libwhisper not found under {dir}";
        // The library is there, but lib/ is not among the sub-directories searched, so it counts
        // as not found.
        QTest::newRow("libwhisper in an unsearched folder")
            << unix_set().mid(0, 3) + QStringList{"lib/libwhisper.so=libwhisper.so"}
            << "libwhisper not found under {dir}";
        // CUDA may be absent, but if its file is there it has to load: a broken one fails the
        // folder instead of being skipped.
        QTest::newRow("CUDA library the loader refuses")
            << unix_set() + QStringList{"libggml-cuda.so=junk"} << "{loader:libggml-cuda.so}";
        QTest::newRow("libwhisper the loader refuses")
            << unix_set().mid(0, 3) + QStringList{"libwhisper.so=junk"}
            << "{loader:libwhisper.so}";
    }

    void failure_texts()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, reason);

        const QString dir = fresh_dir(QStringLiteral("fail"));
        arrange(dir, files);
        if (reason.startsWith(QLatin1String("{loader:"))) {
            // The loader's own words for this file.
            const QString file = QDir(dir).filePath(reason.mid(8).chopped(1));
            QVERIFY(dlopen(QFile::encodeName(file).constData(), RTLD_NOW) == nullptr);
            // Read straight after the failed dlopen, because dlerror() reports the latest error
            // and another loader call in between could replace it.
            reason = QString::fromUtf8(dlerror());
            QVERIFY(reason.contains(file));
        }
        reason.replace(QLatin1String("{dir}"), dir);
        const QString missing = tmp_.filePath(QStringLiteral("no-such-dir"));
        QCOMPARE(load_error({dir}), UNABLE + dir + QStringLiteral(": ") + reason + HOW_TO_FIX);
        // Every failure is listed, in order, each folder once.
        QCOMPARE(load_error({missing, dir, missing}),
                 UNABLE + missing + QStringLiteral(": path does not exist, ") + dir
                     + QStringLiteral(": ") + reason + HOW_TO_FIX);
    }

    void unusable_library_ends_the_search_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("error");

        QTest::newRow("older version")
            << "old" << "whisper.cpp under {dir} reports version \"1.8.0\"; 1.8.1 or newer is required";
        QTest::newRow("no version function")
            << "noversion"
            << "whisper.cpp under {dir} has no whisper_version, so it is older than 1.8.1; "
               "1.8.1 or newer is required";
        QTest::newRow("function missing")
            << "incomplete" << "whisper.cpp under {dir} does not export whisper_reset_timings";
    }

    // Unlike a folder that does not load, an unusable whisper.cpp stops the search: the error
    // stands alone, without the list of folders, though a good folder comes next.
    void unusable_library_ends_the_search()
    {
        QFETCH(QString, variant);
        QFETCH(QString, error);

        const QString dir = fresh_dir(variant);
        const QString good = fresh_dir(QStringLiteral("good"));
        install_standin_set(dir, false, variant);
        install_standin_set(good);
        QCOMPARE(load_error({dir, good}), error.replace(QLatin1String("{dir}"), dir));
        QVERIFY(loaded_below(good).isEmpty());  // not tried
    }

    // Parakeet's library is optional: a folder without it, or with one that does not
    // load, still serves Whisper models and says why Parakeet models cannot load.
    void parakeet_is_optional()
    {
        const QString dir = fresh_dir(QStringLiteral("no-parakeet"));
        install_standin_set(dir);
        {
            // The block ends this runtime before the folder gets its broken libparakeet, so the
            // second one searches afresh.
            WhisperCppRuntime runtime(QStringList{dir});
            QCOMPARE(runtime.parakeet().error(), "libparakeet is not under " + dir);
            // The reason stored at load time comes back in the error when a Parakeet model is
            // actually asked for.
            QCOMPARE(error_of([&] { runtime.create_parakeet_context(dir + "/model.bin"); }),
                     "Parakeet models cannot be loaded: libparakeet is not under " + dir);
        }
        QVERIFY(write_file(dir + "/libparakeet.so", "not a library"));
        WhisperCppRuntime runtime(QStringList{dir});
        // Only the start is compared, since the rest is the loader's own wording.
        QVERIFY2(runtime.parakeet().error().startsWith(dir + "/libparakeet.so: "), qPrintable(runtime.parakeet().error()));
        QVERIFY(runtime.api().whisper_full);
    }

    void logging_levels_and_load_line()
    {
        // Checks the category's defaults before any filter rule is set: warnings and errors are
        // on, info and debug are off.
        QVERIFY(lcWhisperRuntime().isWarningEnabled());
        QVERIFY(lcWhisperRuntime().isCriticalEnabled());
        QVERIFY(!lcWhisperRuntime().isInfoEnabled());
        QVERIFY(!lcWhisperRuntime().isDebugEnabled());

        const QString dir = fresh_dir(QStringLiteral("logged"));
        install_standin_set(dir);
        // Has to be set before the runtime is built, because the line is logged while loading.
        QLoggingCategory::setFilterRules(QLatin1String(lcWhisperRuntime().categoryName()) + QStringLiteral(".info=true"));
        LogCapture log;
        WhisperCppRuntime runtime(QStringList{dir});
        // Filter rules hold for the whole process. They are cleared before the comparisons, which
        // return on failure and would otherwise leave the rule to later tests.
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(!lcWhisperRuntime().isInfoEnabled());
        QCOMPARE(log.texts(QtInfoMsg, lcWhisperRuntime()),
                 QStringList{QStringLiteral("Loaded whisper.cpp runtime from ") + dir});
    }

    // ---- The default search of an installed tree, in a child process ----

    void installed_tree_default_search()
    {
        // The executable, copied into a prefix P of its own, searches P/lib/<tag>.
        const QString prefix = fresh_dir(QStringLiteral("prefix"));
        const QString exe = QDir(prefix).filePath(QStringLiteral("bin/test_whisper_runtime"));
        QVERIFY(QDir().mkpath(QFileInfo(exe).absolutePath()));
        // Running the copy makes the child's own location lie inside the prefix, without touching
        // the tree the tests were built in.
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), exe));
        const QString out = tmp_.filePath(QStringLiteral("child.out"));
        const QString packaged = QDir(prefix).filePath(QStringLiteral("lib/")
                                                       + library_search::platform_tag());

        // Runs the copy once and returns its report. If the child fails or takes over a minute,
        // the returned text says so, and the caller's comparison prints it along with the child's
        // error output.
        auto child = [&](const QString& env_dir) {
            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(CHILD_OUT), out);
            env.insert(QStringLiteral("AMBREL_WHISPER_LIB_DIR"), env_dir);
            // The result should depend on the prefix and env_dir alone, so this variable is not
            // passed on from the tests' own environment.
            env.remove(QStringLiteral("APPIMAGE"));
            process.setProcessEnvironment(env);
            process.start(exe, {});
            if (!process.waitForFinished(60000) || process.exitCode() != 0)
                return QStringLiteral("child failed: ") + QString::fromUtf8(process.readAllStandardError());
            QFile file(out);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };

        // Every place looked at is named, the missing ones too. A temporary
        // prefix has fewer than five ancestors: no source build is looked for.
        const QString tag = library_search::platform_tag();
        // join() puts the reason between the paths but not after the last one, so it is added once
        // more at the end.
        const QString looked = QStringList{QDir(prefix).filePath(QStringLiteral("lib/") + tag),
                                           QDir(prefix).filePath(QStringLiteral("lib/ambrel/") + tag),
                                           QDir(prefix).filePath(QStringLiteral("bin/ambrel_desktop/native/lib/") + tag)}
                                   .join(QStringLiteral(": path does not exist, "))
                               + QStringLiteral(": path does not exist");
        QCOMPARE(child(QString()), QStringLiteral("error ") + UNABLE + looked + HOW_TO_FIX);
        // The folder from the environment is searched first, yet a missing one does not replace
        // the default places: they still follow in the list.
        const QString missing = tmp_.filePath(QStringLiteral("nowhere"));
        QCOMPARE(child(missing), QStringLiteral("error ") + UNABLE + missing
                                     + QStringLiteral(": path does not exist, ") + looked + HOW_TO_FIX);

        // Fills the first of the three default places, which now turns the same call from an error
        // into a load.
        install_standin_set(packaged);
        QCOMPARE(child(QString()), QStringLiteral("loaded ") + packaged);

        const QString env_dir = fresh_dir(QStringLiteral("env-set"));
        install_standin_set(env_dir);
        // The packaged set is still in place, so this shows the environment's folder winning over
        // one that would load too.
        QCOMPARE(child(env_dir), QStringLiteral("loaded ") + env_dir);
    }
};

int main(int argc, char** argv)
{
    // Decided before anything else is set up: run_child() makes its own QCoreApplication, of which
    // a process may have only one, and a child that ran the tests would start children in turn.
    if (qEnvironmentVariableIsSet(CHILD_OUT))
        return run_child(argc, argv);
    QCoreApplication app(argc, argv);
    TestWhisperRuntime test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_whisper_runtime.moc"
