/*
 * Takes a job's load options and replaces the preferred model alone, so other option changes reach
 * the preview too.
 */
#include "context/live_preview_options.h"

#include "catalogue/speech_models.h"

namespace ambrel {

WhisperLoadOptions live_preview_options(const SettingsState& settings)
{
    WhisperLoadOptions options = load_options_for(settings);
    options.preferred_model = model_name_or_default(settings.preferred_model_name);
    return options;
}

}  // namespace ambrel
