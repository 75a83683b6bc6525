/*
 * Checks the pure functions of the library search, from name and version rules to the ordered
 * folder list and the ownership check, without loading a library. Most tests come in pairs: a slot
 * ending in _data fills a table, and the slot of the same name runs once per row. System names,
 * folders and user ids are mostly passed in as arguments, so one host can check the rules of
 * several systems. Tests that need files build them in a numbered folder of their own below one
 * shared temporary directory, so no row sees the files of another.
 */
#include "native/library_search.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

using namespace ambrel;

// The pure rules of the library search: names, versions, folders and the search list.
class TestLibrarySearch : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    // Counts up over the whole run and is not reset between rows, which keeps the folder names
    // unique.
    int layouts_ = 0;

    // Returns a path and creates nothing; callers make the folder themselves. The first call with
    // "find" gives "1-find" below the temporary directory.
    QString fresh_dir(const QString& name)
    {
        return tmp_.filePath(QStringLiteral("%1-%2").arg(++layouts_).arg(name));
    }

private slots:
    void initTestCase() { QVERIFY(tmp_.isValid()); }

    // ---- Names and rules ----

    void platform_tag_is_lower_case_os_and_machine()
    {
        // Both parts are lowered and joined by a hyphen, while the underscore inside "X86_64"
        // stays.
        QCOMPARE(library_search::platform_tag(QStringLiteral("Linux"), QStringLiteral("X86_64")),
                 QStringLiteral("linux-x86_64"));
        QCOMPARE(library_search::platform_tag(QStringLiteral("windows"), QStringLiteral("AMD64")),
                 QStringLiteral("windows-amd64"));
        // The call without arguments describes the running host, so the expected tag is built from
        // uname() here instead of being written out for one machine.
        utsname info{};
        QCOMPARE(uname(&info), 0);
        QCOMPARE(library_search::platform_tag(),
                 library_search::os_name() + '-' + QString::fromLatin1(info.machine).toLower());
#ifdef Q_OS_LINUX
        QCOMPARE(library_search::os_name(), QStringLiteral("linux"));
#endif
    }

    void library_suffixes_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QStringList>("suffixes");
        // The order within a list is part of the rule: find_library() is handed this list and
        // prefers earlier suffixes. "Darwin" with a capital shows that case does not matter.
        QTest::newRow("windows") << "windows" << QStringList{".dll"};
        QTest::newRow("darwin") << "Darwin" << QStringList{".dylib", ".so"};
        QTest::newRow("linux") << "linux" << QStringList{".so"};
        QTest::newRow("freebsd") << "freebsd" << QStringList{".so"};
    }

    void library_suffixes()
    {
        QFETCH(QString, os);
        QFETCH(QStringList, suffixes);
        QCOMPARE(library_search::library_suffixes(os), suffixes);
    }

    void stem_variants_data()
    {
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QStringList>("variants");
        // The stem as given comes first and the other spelling second, so a caller's own spelling
        // wins when both files exist.
        QTest::newRow("lib prefix") << "libggml" << QStringList{"libggml", "ggml"};
        QTest::newRow("no prefix") << "whisper" << QStringList{"whisper", "libwhisper"};
        // Cutting the prefix off "lib" would leave an empty name, so this stem gains a prefix
        // instead.
        QTest::newRow("only lib") << "lib" << QStringList{"lib", "liblib"};
        QTest::newRow("hyphenated") << "libggml-cuda" << QStringList{"libggml-cuda", "ggml-cuda"};
    }

    void stem_variants()
    {
        QFETCH(QString, stem);
        QFETCH(QStringList, variants);
        QCOMPARE(library_search::stem_variants(stem), variants);
    }

    void version_supported_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("supported");
        // 1.8.1 itself is accepted, so the bound is inclusive.
        QTest::newRow("minimum") << "1.8.1" << true;
        QTest::newRow("newer") << "1.9.3" << true;
        QTest::newRow("development build") << "1.9.3-dev" << true;
        // Parts must be compared as numbers: as text, "1.10.0" would sort before "1.8.1" and be
        // refused.
        QTest::newRow("two-digit minor") << "1.10.0" << true;
        QTest::newRow("next major") << "2" << true;
        QTest::newRow("just below") << "1.8.0" << false;
        QTest::newRow("older minor") << "1.7.6" << false;
        QTest::newRow("older dev") << "1.8.0-dev" << false;
        // With no third part, "1.8" ranks below 1.8.1, whereas "2" above passes on its major
        // number alone.
        QTest::newRow("major and minor only") << "1.8" << false;
        // Text that yields no number is refused, so an unknown version does not count as new
        // enough.
        QTest::newRow("empty") << "" << false;
        QTest::newRow("no numbers") << "unknown" << false;
    }

    void version_supported()
    {
        QFETCH(QString, version);
        QFETCH(bool, supported);
        QCOMPARE(library_search::version_supported(version), supported);
    }

    // ---- Finding one library (files need only exist) ----

    void find_library_data()
    {
        // Each entry becomes an empty file below the base; a slash in the name also creates the
        // folders leading to it.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("subdirs");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("found");  // relative to the base; empty: not found

        // The empty entry stands for the base folder itself, which is therefore searched first.
        const QStringList ggml_dirs{"", "ggml/src", "bin"};
        QTest::newRow("windows names")
            << QStringList{"ggml-base.dll", "ggml.dll", "whisper.dll"} << QStringList{""}
            << "libwhisper" << "windows" << "whisper.dll";
        // The file exists, but ".dll" is not among the suffixes for linux, so nothing is found.
        QTest::newRow("windows names, other system")
            << QStringList{"whisper.dll"} << QStringList{""} << "libwhisper" << "linux" << "";
        // "libwhisper.so.1" is the beginning of "libwhisper.so.1.7.6" and so sorts first. The
        // files are created in the opposite order, so creation order cannot explain the result.
        QTest::newRow("versioned names in name order")
            << QStringList{"libwhisper.so.1.7.6", "libwhisper.so.1"} << QStringList{""}
            << "libwhisper" << "linux" << "libwhisper.so.1";
        QTest::newRow("exact before versioned")
            << QStringList{"libwhisper.so.1", "libwhisper.so"} << QStringList{""} << "libwhisper"
            << "linux" << "libwhisper.so";
        // Suffixes for darwin start with ".dylib", yet the versioned ".dylib.1" loses: exact names
        // of all suffixes are tried before versioned ones.
        QTest::newRow("exact of any suffix before versioned")
            << QStringList{"libwhisper.dylib.1", "libwhisper.so"} << QStringList{""}
            << "libwhisper" << "darwin" << "libwhisper.so";
        QTest::newRow("dylib before so")
            << QStringList{"libwhisper.so", "libwhisper.dylib"} << QStringList{""} << "libwhisper"
            << "darwin" << "libwhisper.dylib";
        // The base comes first in the folder list and holds "ggml.so", but the stem as given is
        // looked for in all folders before its variant gets a turn. Swapping the two loops would
        // return "ggml.so".
        QTest::newRow("variants before sub-directories")
            << QStringList{"ggml.so", "ggml/src/libggml.so"} << ggml_dirs << "libggml" << "linux"
            << "ggml/src/libggml.so";
        QTest::newRow("sub-directories in order")
            << QStringList{"bin/libggml.so", "ggml/src/libggml.so"} << ggml_dirs << "libggml"
            << "linux" << "ggml/src/libggml.so";
        // "src" is not in the folder list, so the copy there is passed over.
        QTest::newRow("bin of a new build tree")
            << QStringList{"bin/libggml.so", "src/libggml.so"} << ggml_dirs << "libggml"
            << "linux" << "bin/libggml.so";
        // After the stem must come the suffix, with at most a version behind it. "-base" and
        // "-cpu" continue the stem and name other libraries.
        QTest::newRow("similar names do not count")
            << QStringList{"libggml-base.so", "libggml-cpu.so.0"} << ggml_dirs << "libggml"
            << "linux" << "";
        // Creating "libggml.so/keep" turns "libggml.so" into a folder, and a folder must not be
        // taken for a library.
        QTest::newRow("folder with a library's name")
            << QStringList{"libggml.so/keep"} << ggml_dirs << "libggml" << "linux" << "";
        QTest::newRow("missing sub-directories") << QStringList{} << ggml_dirs << "libggml"
                                                 << "linux" << "";
    }

    void find_library()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, subdirs);
        QFETCH(QString, stem);
        QFETCH(QString, os);
        QFETCH(QString, found);

        const QString base = fresh_dir(QStringLiteral("find"));
        for (const QString& name : files) {
            const QString path = QDir(base).filePath(name);
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Rows without files have not created the base yet. This keeps their case to missing
        // sub-directories rather than a missing base.
        QDir().mkpath(base);
        const auto result = library_search::find_library(base, subdirs, stem,
                                                         library_search::library_suffixes(os));
        // No match must be an empty optional, not an empty string. In the other branch value_or()
        // turns a missing result into a readable failure instead of an exception.
        if (found.isEmpty())
            QCOMPARE(result, std::nullopt);
        else
            QCOMPARE(result.value_or(QString()), QDir(base).filePath(found));
    }

    // ---- The search list ----

    void search_dirs_data()
    {
        // Folders below a deep root R: R/a/b/c/d/P is the prefix. Nothing above the
        // prefix is searched: a folder there may be anyone's.
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("env");  // null: unset
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("exe_dir");
        QTest::addColumn<QString>("bundle");  // null: not a bundle
        QTest::addColumn<QStringList>("expected");

        // These paths are relative and are placed below a fresh root by the test. The folder
        // "os-cpu" is the platform tag the test sets, so the host's real tag plays no part.
        const QString P = "R/a/b/c/d/P";
        const QString packaged = P + "/lib/os-cpu";
        const QString bundled = P + "/lib/ambrel/os-cpu";
        const QString exe_pkg = P + "/bin/ambrel_desktop/native/lib/os-cpu";
        const QString bundle_pkg = "B/ambrel_desktop/native/lib/os-cpu";
        // Created in the rows that use the full set but absent from their expected lists, which
        // proves that a build folder above the prefix is not picked up.
        const QString source_build = "R/third_party/whisper.cpp/build";
        const QStringList all{packaged, bundled, exe_pkg, bundle_pkg, source_build};
        const QStringList defaults{packaged, bundled, exe_pkg};

        // Every candidate is listed whether it exists or not, so that a failed
        // search names each place it looked.
        QTest::newRow("nothing exists") << QStringList{} << QString() << P << P + "/bin" << QString()
                                        << defaults;
        // The variable's folder leads, the two below the prefix follow, and the bundle's package
        // folder goes ahead of the one beside the executable.
        QTest::newRow("every candidate, in order")
            << all << "E" << P << P + "/bin" << "B"
            << QStringList{"E", packaged, bundled, bundle_pkg, exe_pkg};
        // The bundle's folder exists on disk here, yet is left out because no bundle directory is
        // passed in.
        QTest::newRow("bundle folder only for bundles")
            << all << QString() << P << P + "/bin" << QString() << defaults;
        QTest::newRow("empty variable is ignored")
            << QStringList{packaged} << "" << P << P + "/bin" << QString() << defaults;
        QTest::newRow("variable kept though missing")
            << QStringList{packaged} << "missing/dir" << P << P + "/bin" << QString()
            << QStringList{"missing/dir"} + defaults;
        // The variable names the same folder as the first default. It is listed once, at its first
        // position, so the result equals the defaults.
        QTest::newRow("duplicates dropped")
            << QStringList{packaged} << packaged << P << P + "/bin" << QString() << defaults;
        // The prefix has few folders above it, which must not upset the search. Its paths are
        // absolute, and filePath() returns such paths unchanged, so they stay outside the test's
        // root.
        QTest::newRow("a shallow prefix")
            << QStringList{} << QString() << "/x/P" << "/x/P/bin" << QString()
            << QStringList{"/x/P/lib/os-cpu", "/x/P/lib/ambrel/os-cpu",
                           "/x/P/bin/ambrel_desktop/native/lib/os-cpu"};
    }

    void search_dirs()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, env);
        QFETCH(QString, prefix);
        QFETCH(QString, exe_dir);
        QFETCH(QString, bundle);
        QFETCH(QStringList, expected);

        const QDir root(fresh_dir(QStringLiteral("search")));
        QVERIFY(QDir().mkpath(root.path()));
        for (const QString& dir : existing)
            QVERIFY(QDir().mkpath(root.filePath(dir)));
        // Empty values pass through unchanged, because filePath() would turn an empty one into the
        // root folder itself.
        auto place = [&](const QString& p) { return p.isEmpty() ? p : root.filePath(p); };
        library_search::SearchInputs in;
        // Null leaves the optional input unset, while an empty value is still handed over. Both
        // cases have their own rows.
        if (!env.isNull())
            in.env_dir = place(env);
        in.prefix = place(prefix);
        in.exe_dir = place(exe_dir);
        if (!bundle.isNull())
            in.bundle_dir = place(bundle);
        in.platform_tag = QStringLiteral("os-cpu");
        QStringList want;
        for (const QString& dir : expected)
            want << place(dir);
        // Whole lists are compared, so a missing folder, an extra one or a changed order fails.
        QCOMPARE(library_search::search_dirs(in), want);
    }

    void bundle_data_dir_data()
    {
        QTest::addColumn<QString>("exe_dir");
        QTest::addColumn<QString>("appimage");
        QTest::addColumn<QString>("appdir");
        QTest::addColumn<QString>("expected");  // null: not a bundle

        // Both variables are needed; the next two rows show that either one alone does not make a
        // bundle. The paths are compared as text and the test creates none of them.
        QTest::newRow("AppImage") << "/tmp/.mount_x/usr/bin" << "/home/u/Ambrel.AppImage"
                                  << "/tmp/.mount_x" << "/tmp/.mount_x";
        QTest::newRow("APPDIR without APPIMAGE") << "/usr/bin" << "" << "/tmp/.mount_x" << QString();
        QTest::newRow("APPIMAGE without APPDIR") << "/usr/bin" << "/a.AppImage" << "" << QString();
        // The data folder is the "Resources" sibling of the executable's "MacOS" folder.
        QTest::newRow("macOS app") << "/Applications/Ambrel.app/Contents/MacOS" << "" << ""
                                   << "/Applications/Ambrel.app/Contents/Resources";
        // The folder names match, but the one above "Contents" does not end in ".app", so this is
        // no bundle.
        QTest::newRow("MacOS folder outside an app") << "/opt/x/Contents/MacOS" << "" << ""
                                                     << QString();
        QTest::newRow("plain install") << "/usr/local/bin" << "" << "" << QString();
    }

    void bundle_data_dir()
    {
        QFETCH(QString, exe_dir);
        QFETCH(QString, appimage);
        QFETCH(QString, appdir);
        QFETCH(QString, expected);
        const auto found = library_search::bundle_data_dir(exe_dir, appimage, appdir);
        if (expected.isNull())
            QCOMPARE(found, std::nullopt);
        else
            QCOMPARE(found.value_or(QString()), expected);
    }

    // ---- Who may have put a library there ----

    void untrusted_reason_data()
    {
        QTest::addColumn<int>("file_mode");
        QTest::addColumn<int>("folder_mode");
        QTest::addColumn<int>("parent_mode");
        QTest::addColumn<bool>("folder_foreign");  // the folder belongs to another user
        QTest::addColumn<QString>("refused");       // which path is named, "" when loaded
        QTest::newRow("private") << 0644 << 0755 << 0755 << false << "";
        // The last octal digit 6 includes the write bit for others; 0644 above gives write access
        // to the owner alone.
        QTest::newRow("file writable by others") << 0646 << 0755 << 0755 << false << "file";
        QTest::newRow("folder writable by group") << 0644 << 0775 << 0755 << false << "folder";
        // Anyone could add a module beside it, sticky or not.
        QTest::newRow("sticky world-writable folder") << 0644 << 01777 << 0755 << false << "folder";
        // Without the sticky bit, whoever may write to the parent can rename the folder away and
        // put another in its place.
        QTest::newRow("world-writable parent") << 0644 << 0755 << 0777 << false << "parent";
        // The sticky bit lets others add entries but not rename or remove a folder they do not
        // own, so this parent is accepted although world-writable.
        QTest::newRow("sticky parent, as /tmp") << 0644 << 0755 << 01777 << false << "";
        QTest::newRow("folder of another user") << 0644 << 0755 << 0755 << true << "folder";
    }

    void untrusted_reason()
    {
        QFETCH(int, file_mode);
        QFETCH(int, folder_mode);
        QFETCH(int, parent_mode);
        QFETCH(bool, folder_foreign);
        QFETCH(QString, refused);
        const QString parent = fresh_dir(QStringLiteral("parent"));
        const QString folder = parent + "/lib";
        const QString file = folder + "/libwhisper.so";
        QVERIFY(QDir().mkpath(folder));
        QFile library(file);
        QVERIFY(library.open(QIODevice::WriteOnly));
        library.close();
        // Modes are set explicitly because those given by mkpath() and open() depend on the umask
        // of whoever runs the test.
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), file_mode), 0);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), folder_mode), 0);
        QCOMPARE(::chmod(QFile::encodeName(parent).constData(), parent_mode), 0);
        // Root may hand the folder to another user; anyone else stands in for one
        // by asking on behalf of another uid (root's own folders stay trusted).
        unsigned uid = ::geteuid();
        // As uid 1000 the test asks on behalf of 1001, for whom the folder made by 1000 is
        // foreign. As root it changes the owner instead and keeps asking as 0.
        if (folder_foreign) {
            if (uid == 0)
                QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
            else
                uid += 1;
        }
        const std::optional<QString> why = library_search::untrusted_reason(file, uid);
        // Also yields the parent when nothing is refused, but that value is not used then.
        const QString named = refused == "file" ? file : refused == "folder" ? folder : parent;
        // When another uid asks, the file and the parent are foreign as well, so only the reason
        // is checked and not which path it names. In the last branch the space after the path
        // matters: without it the folder's path would also match a reason that begins with the
        // file's longer path.
        if (refused.isEmpty())
            QCOMPARE(why, std::nullopt);
        else if (folder_foreign && uid != ::geteuid())
            QVERIFY2(why && why->endsWith(" belongs to another user"), qPrintable(why.value_or("loaded")));
        else
            QVERIFY2(why && why->startsWith(named + " "), qPrintable(why.value_or("loaded")));
        ::chmod(QFile::encodeName(parent).constData(), 0755);
    }
};

QTEST_GUILESS_MAIN(TestLibrarySearch)
#include "test_library_search.moc"
