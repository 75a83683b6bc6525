#pragma once

#include "models/settings_state.h"
#include "services/whisper_load_options.h"

namespace ambrel {

// The live preview's options for these settings. Unlike a transcription job, the
// preview names the default model when none is chosen, and always lets the
// recogniser detect the language.
WhisperLoadOptions live_preview_options(const SettingsState& settings);

}  // namespace ambrel
