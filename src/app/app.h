#pragma once

#include <QString>

namespace ambrel {

// Starts the application: the command line, Qt, the single-instance check, the
// context, the main window and the event loop. Returns the process's exit status.
int run(int argc, char** argv);

// Whether a message box can reach a user on this Qt platform plugin.
bool can_show_dialogs(const QString& platform_name);

}  // namespace ambrel
