// Test helper: records the default input into a folder until it is killed.
//
//   recording_child DIR
//
// Prints the recording's path once it has started.

#include "services/audio_recorder.h"

#include <QCoreApplication>
#include <cstdio>

using namespace ambrel;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: recording_child DIR\n");
        return 2;
    }
    AudioRecorder recorder(QString::fromLocal8Bit(argv[1]));
    const Outcome<QString> path = recorder.start_recording();
    if (!path) {
        std::fprintf(stderr, "%s\n", qPrintable(path.error()));
        return 1;
    }
    std::printf("%s\n", qPrintable(*path));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
