#pragma once

#include "records/settings_state.h"
#include "services/whisper_load_options.h"

namespace ambrel {

// The live preview's options for these settings: a job's, except that the
// preview names the default model when none is chosen.
WhisperLoadOptions live_preview_options(const SettingsState& settings);

}  // namespace ambrel
