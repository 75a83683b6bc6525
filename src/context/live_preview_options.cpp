#include "context/live_preview_options.h"

#include "catalogue/speech_models.h"

namespace ambrel {

WhisperLoadOptions live_preview_options(const SettingsState& settings)
{
    const bool named = settings.preferred_model_name && !settings.preferred_model_name->isEmpty();
    return {settings.whisper_threads, named ? *settings.preferred_model_name : DEFAULT_MODEL_NAME,
            settings.translate_to_english, settings.language, settings.warmup_prompt};
}

}  // namespace ambrel
