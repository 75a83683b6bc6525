/*
 * Passes the process's arguments to the transcribe command and returns its exit status.
 */
#include "cli/transcribe_command.h"

int main(int argc, char** argv)
{
    return ambrel::cli::run_transcribe_command(argc, argv);
}
