#pragma once

#include <QElapsedTimer>

namespace ambrel {

// The time since `timer` started, in the milliseconds that JobTimes holds.
inline double elapsed_ms(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// How long each step of one transcription job took, in milliseconds: what the
// pipeline benchmark prints, so that time between stop and entry has a name.
struct JobTimes {
    double written_ms = 0;   // waiting for the recorder's writer to complete the file
    double handover_ms = 0;  // from the job's submission to its start on a pool thread
    double load_ms = 0;      // making the model ready; 0 when it is loaded
    double read_ms = 0;      // reading the audio
    double detect_ms = 0;    // voice detection
    double library_ms = 0;   // the recogniser's run
    double keep_ms = 0;      // keeping the audio in the recordings folder
    double history_ms = 0;   // adding the entry to the history file
};

}  // namespace ambrel
