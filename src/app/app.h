#pragma once

#include <QString>
#include <QStringList>

namespace ambrel {

// Starts the application: Qt, the context, the main window and the event loop.
// Returns the process's exit status.
int run(int argc, char** argv);

// The files named on a command line (the program's name first), to import at start:
// every argument but options, and everything after "--".
QStringList command_line_files(const QStringList& arguments);

// Whether a message box can reach a user on this Qt platform plugin.
bool can_show_dialogs(const QString& platform_name);

}  // namespace ambrel
