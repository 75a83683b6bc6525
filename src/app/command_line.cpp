/*
 * Turns the process's arguments into the requests and file lists the application acts on.
 * early_request() scans the raw arguments by hand and needs no application object, so it can run
 * first. parse_command_line() does the full parse and gives either an error text or flags and
 * cleaned absolute paths. It also takes the undecoded bytes, since a name damaged by decoding can
 * no longer be recognised from its text. Parsing and the help text build the same Parser, so an
 * option added there reaches both.
 */
#include "app/command_line.h"

#include "utils/console.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QUrl>

namespace ambrel {
namespace {

// The options are members because isSet() is asked with the same objects that were added to the
// parser.
struct Parser {
    QCommandLineParser parser;
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Show the version and exit.")};
    QCommandLineOption toggle_dictation{
        QStringLiteral("toggle-dictation"),
        QStringLiteral("Start a dictation, or stop the one in progress, and type its text into the window "
                       "that has the focus; starts Ambrel when it is not running. For a keyboard shortcut "
                       "of the desktop's own.")};

    Parser()
    {
        parser.setApplicationDescription(
            QStringLiteral("Speech to text on this machine: record the microphone or import audio files,\n"
                           "transcribe them locally and keep a history of the transcripts.\n"
                           "Files given are imported and transcribed in order; when Ambrel is already\n"
                           "running, they are handed to its window."));
        parser.addOption(help);
        parser.addOption(version);
        parser.addOption(toggle_dictation);
        parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Audio files to transcribe."),
                                     QStringLiteral("[FILE...]"));
    }
};

QString absolute_file(const QString& argument, const QString& working_dir)
{
    // The scheme is matched in any case. A URL that does not parse as a local file falls through
    // and is treated as a plain path.
    if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(argument);
        if (url.isLocalFile())
            return QDir::cleanPath(url.toLocalFile());
    }
    // An absolute argument ignores the working folder; "../a.wav" in /data/in becomes /data/a.wav.
    return QDir::cleanPath(QDir(working_dir).absoluteFilePath(argument));
}

}  // namespace

EarlyRequest early_request(const QStringList& raw_arguments)
{
    // Starts at 1 to skip the program's name. The first match wins, so "-v --help" asks for the
    // version.
    for (qsizetype i = 1; i < raw_arguments.size(); ++i) {
        const QString& argument = raw_arguments.at(i);
        // What follows "--" is a file name, even when it reads "--help".
        if (argument == QLatin1String("--"))
            break;
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h") || argument == QLatin1String("-?"))
            return EarlyRequest::Help;
        if (argument == QLatin1String("--version") || argument == QLatin1String("-v"))
            return EarlyRequest::Version;
    }
    return EarlyRequest::None;
}

CommandLine parse_command_line(const QStringList& arguments, const QString& working_dir,
                               const QList<QByteArray>& raw_arguments)
{
    // Keyed by the decoded text, the only form in which the parser returns a file argument. A name
    // is undecodable when encoding it again does not give the same bytes.
    QHash<QString, QByteArray> undecodable;
    for (const QByteArray& raw : raw_arguments) {
        if (const QString decoded = QFile::decodeName(raw); QFile::encodeName(decoded) != raw)
            undecodable.insert(decoded, raw);
    }
    Parser p;
    CommandLine line;
    // parse() only reports a failure, where process() would print the message and end the program
    // itself.
    if (!p.parser.parse(arguments)) {
        line.error = p.parser.errorText();
        return line;
    }
    line.show_help = p.parser.isSet(p.help);
    line.show_version = p.parser.isSet(p.version);
    line.toggle_dictation = p.parser.isSet(p.toggle_dictation);
    for (const QString& argument : p.parser.positionalArguments()) {
        if (const auto raw = undecodable.constFind(argument); raw != undecodable.cend())
            line.unreadable << printable_name(*raw);
        else
            line.files << absolute_file(argument, working_dir);
    }
    // Files would be imported while the dictation records: one or the other.
    if (line.toggle_dictation && !(line.files.isEmpty() && line.unreadable.isEmpty())) {
        line.error = QStringLiteral("--toggle-dictation takes no files.");
        line.files.clear();
        line.unreadable.clear();
    }
    return line;
}

QString help_text()
{
    Parser p;
    // helpText() names the program after the running application; keep it fixed.
    QString text = p.parser.helpText();
    // Only the first line is replaced; the text from its line break on is kept.
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    return QStringLiteral("Usage: ambrel [options] [FILE...]") + text.mid(end);
}

QString version_text()
{
    return QStringLiteral("ambrel %1\n").arg(QStringLiteral(AMBREL_VERSION));
}

}  // namespace ambrel
