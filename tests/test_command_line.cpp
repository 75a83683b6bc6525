/*
 * Checks the command line in two passes: a look for a help or version request over the raw
 * argument list, and the full parse into files, a dictation switch and an error text. The _data
 * slots fill tables, and Qt Test calls the slot of the same name without the suffix once per row.
 * The parser is handed its working folder and, where names may not be text, the raw bytes, so
 * results don't depend on where the test runs.
 */
#include "app/command_line.h"

#include <QtTest>

using ambrel::EarlyRequest;

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void early_request_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<EarlyRequest>("request");
        QTest::newRow("nothing") << QStringList{"ambrel"} << EarlyRequest::None;
        QTest::newRow("files only") << QStringList{"ambrel", "a.wav"} << EarlyRequest::None;
        QTest::newRow("--help") << QStringList{"ambrel", "a.wav", "--help"} << EarlyRequest::Help;
        QTest::newRow("-h") << QStringList{"ambrel", "-h"} << EarlyRequest::Help;
        QTest::newRow("-?") << QStringList{"ambrel", "-?"} << EarlyRequest::Help;
        QTest::newRow("--version") << QStringList{"ambrel", "--version"} << EarlyRequest::Version;
        QTest::newRow("-v") << QStringList{"ambrel", "-v"} << EarlyRequest::Version;
        // Arguments are judged from left to right, so -v decides before --help is reached.
        QTest::newRow("the first wins") << QStringList{"ambrel", "-v", "--help"} << EarlyRequest::Version;
        // Qt's own options are not taken apart as short options.
        QTest::newRow("Qt option with a v") << QStringList{"ambrel", "-reverse"} << EarlyRequest::None;
        // The -- ends the options; the --help behind it is only a file name.
        QTest::newRow("a file after --") << QStringList{"ambrel", "--", "--help"} << EarlyRequest::None;
        // The first entry is the program's own name and is passed over, even when it looks like an
        // option.
        QTest::newRow("the program's name") << QStringList{"--help"} << EarlyRequest::None;
    }
    void early_request()
    {
        QFETCH(QStringList, arguments);
        QTEST(ambrel::early_request(arguments), "request");
    }

    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("toggle_dictation");
        QTest::addColumn<QString>("error");
        QTest::newRow("none") << QStringList{"ambrel"} << QStringList{} << false << "";
        QTest::newRow("relative files, in order") << QStringList{"ambrel", "talk.mp3", "sub/notes.wav"}
                                                   << QStringList{"/home/u/talk.mp3", "/home/u/sub/notes.wav"} << false
                                                   << "";
        // An absolute path ignores the working folder; /home/u with ../b.wav is cleaned to
        // /home/b.wav.
        QTest::newRow("absolute and dotted") << QStringList{"ambrel", "/data/a.wav", "../b.wav"}
                                             << QStringList{"/data/a.wav", "/home/b.wav"} << false << "";
        QTest::newRow("file URL") << QStringList{"ambrel", "file:///music/my%20talk.flac"}
                                  << QStringList{"/music/my talk.flac"} << false << "";
        // Only the first -- separates; the second is itself a file called "--".
        QTest::newRow("after -- everything is a file")
            << QStringList{"ambrel", "--", "-dash.wav", "--"} << QStringList{"/home/u/-dash.wav", "/home/u/--"} << false
            << "";
        // An error empties the file list, although a.wav alone would have been accepted.
        QTest::newRow("unknown option") << QStringList{"ambrel", "--verbose", "a.wav"} << QStringList{} << false
                                        << "Unknown option 'verbose'.";
        QTest::newRow("toggle dictation") << QStringList{"ambrel", "--toggle-dictation"} << QStringList{} << true << "";
        // The switch stays true beside the error, so a caller that reads only the switch would
        // miss the refusal.
        QTest::newRow("toggle dictation with a file")
            << QStringList{"ambrel", "--toggle-dictation", "a.wav"} << QStringList{} << true
            << "--toggle-dictation takes no files.";
        QTest::newRow("toggle dictation as a file after --")
            << QStringList{"ambrel", "--", "--toggle-dictation"} << QStringList{"/home/u/--toggle-dictation"} << false
            << "";
    }
    void parse()
    {
        QFETCH(QStringList, arguments);
        const ambrel::CommandLine line = ambrel::parse_command_line(arguments, "/home/u");
        QTEST(line.files, "files");
        QTEST(line.toggle_dictation, "toggle_dictation");
        QTEST(line.error, "error");
        // No row asks for help or the version, so both flags have to stay false.
        QVERIFY(!line.show_help && !line.show_version);
    }

    // A name that is not UTF-8 cannot be handed on as text: it is named, escaped,
    // instead of failing later as a file that does not exist.
    void names_that_are_not_text_are_set_apart()
    {
        // In UTF-8 the byte e9 opens a three-byte sequence, and 1b cannot continue it, so this
        // name is invalid. The list runs parallel to the decoded arguments, program name included.
        const QList<QByteArray> raw{"ambrel", "ok.wav", "caf\xe9\x1b.wav"};
        QStringList arguments;
        for (const QByteArray& argument : raw)
            arguments << QFile::decodeName(argument);
        const ambrel::CommandLine line = ambrel::parse_command_line(arguments, "/home/u", raw);
        QCOMPARE(line.files, QStringList{"/home/u/ok.wav"});
        // The escape character is written out as well, not just the undecodable byte, so the
        // reported name is plain printable text.
        QCOMPARE(line.unreadable, QStringList{"caf\\xe9\\x1b.wav"});
    }

    void help_and_version_name_the_program()
    {
        const QString help = ambrel::help_text();
        QVERIFY2(help.startsWith("Usage: ambrel [options] [FILE...]\n"), qPrintable(help));
        for (const char* option : {"--help", "--version", "--toggle-dictation", "FILE", "Audio files to transcribe."})
            QVERIFY2(help.contains(QLatin1String(option)), option);
        QVERIFY(QRegularExpression("^ambrel \\d+\\.\\d+\\.\\d+\n$").match(ambrel::version_text()).hasMatch());
    }
};

// No application object is created, so these functions have to work before one exists.
QTEST_APPLESS_MAIN(CommandLineTest)
#include "test_command_line.moc"
