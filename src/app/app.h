#pragma once

namespace ambrel {

// Starts the application: Qt, the context, the main window and the event loop.
// Returns the process's exit status.
int run(int argc, char** argv);

}  // namespace ambrel
