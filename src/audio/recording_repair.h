#pragma once

#include "utils/outcome.h"

#include <QString>

namespace ambrel {

// Brings a recording that was cut off (a kill, a crash, a power cut) back to a
// readable WAV file before anything reads it: the header's sizes rewritten from
// the file's length, a half sample at the end dropped. A file too short to hold
// the header has no audio and is removed.
class RecordingRepair {
public:
    enum class Result { Intact, Repaired, Removed };

    // Only for the recorder's own files: 16-bit mono WAV with the 44-byte header.
    static Outcome<Result> repair(const QString& path);
};

}  // namespace ambrel
