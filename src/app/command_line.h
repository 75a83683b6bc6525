#pragma once

#include <QString>
#include <QStringList>

namespace ambrel {

// What `ambrel`'s own arguments ask for, once Qt has taken its options out.
struct CommandLine {
    bool show_help = false;
    bool show_version = false;
    // --toggle-dictation: start or stop a dictation in the running window, or start
    // Ambrel with one. Takes no files.
    bool toggle_dictation = false;
    // Absolute paths, in the order given: another instance may run elsewhere.
    QStringList files;
    // Files whose names are not valid text here, printable: no path reaches them.
    QStringList unreadable;
    // Set when the arguments cannot be used (an unknown option, say).
    QString error;
};

// Only "--help"/"-h"/"-?" or "--version"/"-v" before any "--"; lets the answer
// come before Qt opens a display, from the raw arguments Qt has not seen yet.
enum class EarlyRequest { None, Help, Version };
EarlyRequest early_request(const QStringList& raw_arguments);

// Parses the arguments (the program's name first); relative files are taken from
// `working_dir` and file:// URLs become local paths. `raw_arguments`, the same as
// bytes, tell which names did not survive decoding.
CommandLine parse_command_line(const QStringList& arguments, const QString& working_dir,
                               const QList<QByteArray>& raw_arguments = {});

// "Usage: ambrel ..." with the options and arguments, for --help.
QString help_text();

// "ambrel {version}", for --version.
QString version_text();

}  // namespace ambrel
