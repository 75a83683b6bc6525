#pragma once

#include <QString>

namespace ambrel {

// Why the computer's sound cannot be recorded here, or empty when a PulseAudio or
// PipeWire sound server answers. Blocks while it asks; for a worker thread.
QString computer_sound_problem();

}  // namespace ambrel
