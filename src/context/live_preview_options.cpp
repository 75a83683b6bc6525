#include "context/live_preview_options.h"

#include "catalogue/speech_models.h"

namespace ambrel {

WhisperLoadOptions live_preview_options(const SettingsState& settings)
{
    return {settings.whisper_threads, model_name_or_default(settings.preferred_model_name),
            settings.translate_to_english, settings.language, settings.warmup_prompt, settings.skip_silence,
            std::nullopt};
}

}  // namespace ambrel
