#pragma once

#include "audio/audio_input.h"
#include "records/settings_state.h"

#include <memory>

namespace ambrel {

// The input that records `source` on this system: the microphone through Qt
// Multimedia, the computer's sound (alone or with the microphone) through the
// sound server.
std::unique_ptr<AudioInput> make_system_audio_input(AudioSource source);

}  // namespace ambrel
