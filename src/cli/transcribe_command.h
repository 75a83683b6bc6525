#pragma once

#include "cli/transcribe_arguments.h"

namespace ambrel::cli {

// Runs the whole command: returns the process exit status (0 all files done,
// 1 a file or the start-up failed, 2 usage error, 130 interrupted).
int run_transcribe_command(int argc, char** argv);

}  // namespace ambrel::cli
