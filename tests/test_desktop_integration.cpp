/*
 * Installs the build tree into a temporary prefix once, then examines that copy as a desktop, a
 * shell or a reader of the manual would meet it. The tests depend on that install but not on one
 * another, and they read or run what is in the prefix without changing it. External programs go
 * through a small helper that waits for them and collects exit code and output; the groff and bash
 * checks drive QProcess themselves, since they need standard input, or an environment and working
 * folder of their own. Expected values come partly from the program's own code, such as its help
 * texts and import patterns, so a change there must be matched in the installed files.
 */
#include "app/command_line.h"
#include "cli/transcribe_command.h"
#include "native/library_search.h"
#include "catalogue/constants.h"
#include "support/test_files.h"

#include <QDirIterator>
#include <QImage>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Serves both as the stem of installed file names and as the icon name expected inside the desktop
// file.
const QString APP_ID = QStringLiteral(AMBREL_APP_ID);

// The exit code starts at -1, so a result that was never filled in cannot pass for success.
struct Run {
    int exit_code = -1;
    QString out;
    QString err;
};

Run run(const QString& program, const QStringList& arguments)
{
    // No shell is involved, so arguments with spaces arrive whole. A program that cannot be
    // started or runs beyond 60 seconds yields the untouched result: -1 and no text.
    QProcess process;
    process.start(program, arguments);
    Run r;
    if (!process.waitForFinished(60000))
        return r;
    // After a crash exitCode() has no valid meaning, so a crash is reported as -1 too.
    r.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
}

// The long options a usage text names ("--model", ...), in order of appearance.
QStringList long_options(const QString& text)
{
    QStringList options;
    // A lowercase letter must follow the two dashes, so a bare "--" is not taken for an option.
    // The match ends at the first other character: "--model FILE" gives "--model".
    auto it = QRegularExpression(QStringLiteral("--[a-z][a-z-]*")).globalMatch(text);
    while (it.hasNext())
        options << it.next().captured();
    // Usage texts may name an option several times; the first occurrence keeps its place.
    options.removeDuplicates();
    return options;
}

}  // namespace

// The installed tree, as `cmake --install` and the package lay it out, and what
// desktops and the shell read from it.
class DesktopIntegrationTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before the other tests and runs none of them if it fails, so they can rely
    // on a complete tree.
    void initTestCase()
    {
        QVERIFY(prefix_.isValid());
        const Run install = run(QStringLiteral(AMBREL_CMAKE_COMMAND),
                                {"--install", QStringLiteral(AMBREL_BUILD_DIR), "--prefix", prefix_.path()});
        QVERIFY2(install.exit_code == 0, qPrintable(install.out + install.err));
    }

    void the_tree_holds_exactly_the_installed_files()
    {
        // Paths are relative to the prefix. The comparison is for equality, so a newly installed
        // file must be added here just as a removed one must be taken out.
        QStringList expected{"bin/ambrel",
                             "bin/ambrel-transcribe",
                             "share/applications/" + APP_ID + ".desktop",
                             "share/bash-completion/completions/ambrel-transcribe",
                             "share/doc/ambrel/changelog.gz",
                             "share/doc/ambrel/copyright",
                             "share/icons/hicolor/scalable/apps/" + APP_ID + ".svg",
                             "share/man/man1/ambrel-transcribe.1.gz",
                             "share/man/man1/ambrel.1.gz",
                             "share/metainfo/" + APP_ID + ".metainfo.xml"};
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            expected << QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(APP_ID);
        // The speech libraries the build bundles, in Ambrel's own library folder.
        const QString libs = QStringLiteral("lib/ambrel/") + ambrel::library_search::platform_tag();
        // A missing folder lists as empty, so a build without bundled libraries expects neither
        // libraries nor the model.
        const QStringList bundled = QDir(QStringLiteral(AMBREL_BUILD_DIR "/") + libs).entryList(QDir::Files);
        for (const QString& name : bundled)
            expected << libs + QLatin1Char('/') + name;
        // With them, the voice detector's model from their source.
        if (!bundled.isEmpty())
            expected << QStringLiteral("share/ambrel/models/ggml-silero-v6.2.0.bin");
        expected.sort();
        QStringList found;
        // Only files are visited, in no guaranteed order, which is why both lists are sorted
        // before they are compared.
        QDirIterator it(prefix_.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(prefix_.path()).relativeFilePath(it.next());
        found.sort();
        QCOMPARE(found, expected);
    }

    void the_installed_programs_run_from_their_place()
    {
        for (const char* program : {"ambrel", "ambrel-transcribe"}) {
            // An exit code of 0 also shows that the program could be started from the prefix at
            // all, as run() gives -1 otherwise.
            const Run r = run(prefix_.filePath(QStringLiteral("bin/") + program), {"--version"});
            QCOMPARE(r.exit_code, 0);
            QCOMPARE(r.out, QStringLiteral("%1 %2\n").arg(program, AMBREL_VERSION));
        }
    }

    void the_icons_are_images_of_their_size()
    {
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const QImage image(prefix_.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(APP_ID)));
            // An image that is missing or cannot be decoded has size 0x0 and fails here, before
            // any pixel is read.
            QCOMPARE(image.size(), QSize(size, size));
            // Transparent corners around an opaque square.
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
            QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
        }
        QXmlStreamReader svg(ambrel::test::read_file(
            prefix_.filePath("share/icons/hicolor/scalable/apps/" + APP_ID + ".svg")));
        QVERIFY(svg.readNextStartElement());
        QCOMPARE(svg.name(), QLatin1String("svg"));
        int paths = 0;
        while (!svg.atEnd()) {
            // Reading token by token reaches paths at any depth, including those inside groups.
            if (svg.readNext() == QXmlStreamReader::StartElement && svg.name() == QLatin1String("path"))
                ++paths;
        }
        // atEnd() is also true after a parse error, so the count means something only once this
        // has passed.
        QVERIFY2(!svg.hasError(), qPrintable(svg.errorString()));
        // The number of path elements in the drawing; redrawing the icon with more or fewer means
        // changing it here.
        QCOMPARE(paths, 7);
    }

    void the_desktop_file_opens_every_type_the_import_offers()
    {
        // Key=value lines; QSettings would take the ';' of a list for a comment.
        QHash<QString, QString> entry;
        const QString text = QString::fromUtf8(
            ambrel::test::read_file(prefix_.filePath("share/applications/" + APP_ID + ".desktop")));
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        for (const QString& line : text.split('\n')) {
            // Splits at the first '=', so a value may contain more of them; lines without one,
            // such as group headers, are passed over. Groups are not kept apart: a key repeated
            // further down replaces the earlier value.
            if (const qsizetype eq = line.indexOf('='); eq > 0)
                entry.insert(line.left(eq), line.mid(eq + 1));
        }
        QCOMPARE(entry.value("Exec"), QString("ambrel %F"));
        QCOMPARE(entry.value("Icon"), APP_ID);
        QCOMPARE(entry.value("Name"), QString("Ambrel"));
        QCOMPARE(entry.value("GenericName"), QString("Speech to Text"));
        const QStringList types = entry.value("MimeType").split(';', Qt::SkipEmptyParts);
        const QMimeDatabase mime;
        for (const QString& pattern : ambrel::IMPORT_FILE_PATTERNS) {
            // A pattern such as "*.wav" becomes the name "a.wav". Matching by extension looks at
            // the name alone, so no such file has to exist.
            const QString type = mime.mimeTypeForFile("a" + pattern.mid(1), QMimeDatabase::MatchExtension).name();
            QVERIFY2(types.contains(type), qPrintable(pattern + " is " + type));
        }
    }

    void the_validators_accept_the_desktop_file_and_the_metainfo_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("desktop-file-validate")
            << "desktop-file-validate" << QStringList{"share/applications/" + APP_ID + ".desktop"};
        QTest::newRow("appstreamcli") << "appstreamcli"
                                      << QStringList{"validate", "--no-net", "--strict",
                                                     "share/metainfo/" + APP_ID + ".metainfo.xml"};
    }
    void the_validators_accept_the_desktop_file_and_the_metainfo()
    {
        QFETCH(QString, tool);
        QFETCH(QStringList, arguments);
        const QString program = QStandardPaths::findExecutable(tool);
        // Skips this row only; the other validator still gets its turn.
        if (program.isEmpty())
            QSKIP(qPrintable(tool + " is not installed"));
        for (QString& argument : arguments) {
            // Just the paths are made absolute; words such as "validate" and the options pass
            // unchanged.
            if (argument.startsWith("share/"))
                argument = prefix_.filePath(argument);
        }
        const Run r = run(program, arguments);
        QVERIFY2(r.exit_code == 0, qPrintable(r.out + r.err));
        // desktop-file-validate is silent when it finds nothing, not even a hint.
        if (tool == "desktop-file-validate")
            QCOMPARE(r.out + r.err, QString());
    }

    void the_manual_pages_document_every_option_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("options");
        // The options are taken from the usage texts themselves, so one added there fails this
        // test until the manual page has it.
        QTest::newRow("ambrel") << "ambrel" << long_options(ambrel::help_text());
        QTest::newRow("ambrel-transcribe") << "ambrel-transcribe" << long_options(ambrel::cli::usage_text());
    }
    void the_manual_pages_document_every_option()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, options);
        const Run unzip = run("gzip", {"-dc", prefix_.filePath("share/man/man1/" + page + ".1.gz")});
        QCOMPARE(unzip.exit_code, 0);
        const QString roff = unzip.out;
        QVERIFY(roff.startsWith(".TH "));
        // With an empty list the loop below would pass without checking anything.
        QVERIFY(options.size() >= 2);
        for (const QString& option : options) {
            QString escaped = option;
            // In roff source a literal minus is written "\-", so "--model" is looked for as
            // "\-\-model".
            escaped.replace("-", "\\-");
            QVERIFY2(roff.contains(escaped), qPrintable(page + " lacks " + option));
        }
        for (const char* section : {".SH SYNOPSIS", ".SH OPTIONS", ".SH EXIT STATUS", ".SH ENVIRONMENT"})
            QVERIFY2(roff.contains(QLatin1String(section)), section);

        const QString groff = QStandardPaths::findExecutable("groff");
        if (groff.isEmpty())
            QSKIP("groff is not installed");
        QProcess render;
        // Turns on all warnings and suppresses the rendered page, leaving only complaints to read.
        render.start(groff, {"-man", "-Tutf8", "-ww", "-z"});
        render.write(roff.toUtf8());
        // groff reads its input to the end; without this it would keep waiting until the timeout.
        render.closeWriteChannel();
        QVERIFY(render.waitForFinished(30000));
        QCOMPARE(render.exitCode(), 0);
        // groff can warn and still exit with 0, so its error output has to be empty as well.
        QCOMPARE(QString::fromUtf8(render.readAllStandardError()), QString());
    }

    void the_shell_completes_options_values_and_audio_files_data()
    {
        // The words follow the program name, and the last one is being completed; an empty last
        // word is a cursor after a space. Expected replies must be listed in sorted order, because
        // the replies are sorted before comparing.
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("option") << QStringList{"--fo"} << QStringList{"--format"};
        QTest::newRow("options by prefix") << QStringList{"--l"} << QStringList{"--language", "--list-models"};
        QTest::newRow("download option") << QStringList{"--d"} << QStringList{"--download-model"};
        QTest::newRow("subtitle options") << QStringList{"--max"}
                                          << QStringList{"--max-cue-seconds", "--max-line-chars"};
        QTest::newRow("no completion of a line length") << QStringList{"--max-line-chars", ""} << QStringList{};
        QTest::newRow("models to download") << QStringList{"--download-model", "s"} << QStringList{"small-q5_1"};
        QTest::newRow("format") << QStringList{"--format", ""} << QStringList{"json", "srt", "text", "vtt"};
        QTest::newRow("language codes from the program")
            << QStringList{"--language", "d"} << QStringList{"da", "de"};
        QTest::newRow("audio files and folders")
            << QStringList{""} << QStringList{"a.wav", "folder", "my talk.MP3"};
        QTest::newRow("any file after --") << QStringList{"--", "n"} << QStringList{"notes.txt"};
        QTest::newRow("model files") << QStringList{"--model", "./"} << QStringList{"./folder", "./tiny.bin"};
    }
    void the_shell_completes_options_values_and_audio_files()
    {
        QFETCH(QStringList, words);
        QTemporaryDir cwd;
        QTemporaryDir home;
        for (const char* name : {"a.wav", "my talk.MP3", "notes.txt", "tiny.bin"})
            QVERIFY(ambrel::test::write_file(cwd.filePath(name), "x"));
        QVERIFY(QDir(cwd.path()).mkdir("folder"));

        // Single quotes keep empty words and words with spaces whole in the bash array. A test
        // word must therefore not contain a single quote itself.
        QStringList quoted{"'" + prefix_.filePath("bin/ambrel-transcribe") + "'"};
        for (const QString& word : words)
            quoted << "'" + word + "'";
        // Sets the variables bash would set on Tab, then calls the completion function directly.
        // The program is word 0, so the index of the last word equals the number of words:
        // "--format" and "" give COMP_CWORD=2.
        const QString script = QStringLiteral(
                                   "source '%1'\n"
                                   "COMP_WORDS=(%2); COMP_CWORD=%3\n"
                                   "_ambrel_transcribe\n"
                                   "printf '%s\\n' \"${COMPREPLY[@]}\"\n")
                                   .arg(prefix_.filePath("share/bash-completion/completions/ambrel-transcribe"),
                                        quoted.join(' '))
                                   .arg(words.size());
        QProcess bash;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // --language help and --list-models must not touch the user's folders.
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        bash.setProcessEnvironment(env);
        // File names are completed relative to this folder, so the replies come from the files
        // created above.
        bash.setWorkingDirectory(cwd.path());
        bash.start("bash", {"--norc", "--noprofile", "-c", script});
        QVERIFY(bash.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(bash.readAllStandardError()), QString());
        // For an empty COMPREPLY printf still prints one newline; skipping empty parts turns that
        // into an empty list, as the line length row expects.
        QStringList replies = QString::fromUtf8(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        replies.sort();
        QTEST(replies, "expected");
    }

private:
    // Filled by initTestCase() and deleted from disk together with the test object.
    QTemporaryDir prefix_;
};

// Runs with a QCoreApplication, so no display is needed; QImage works without a GUI application.
QTEST_GUILESS_MAIN(DesktopIntegrationTest)
#include "test_desktop_integration.moc"
