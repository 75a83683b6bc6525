#pragma once

#include "records/settings_state.h"

#include <QString>
#include <QThread>
#include <algorithm>
#include <optional>

namespace ambrel {

// What to load and how to transcribe.
struct WhisperLoadOptions {
    int threads;
    std::optional<QString> preferred_model;  // model file name
    bool translate;
    std::optional<QString> language;  // absent: the recogniser detects it
    std::optional<QString> prompt;
    // Voice detection first, when a whole detector model is at hand.
    bool skip_silence = false;
    // The detector model's file; absent: the one installed, else the one shipped.
    std::optional<QString> detector_model;

    bool operator==(const WhisperLoadOptions&) const = default;
};

// What the settings ask of every job: their threads, model, translation, language,
// prompt and voice detection. No more threads than processors: the library's
// workers spin while they wait for each other, and one without a processor of its
// own holds up the rest (an import on 2 processors took 50 times as long with 4).
// Translation only of a model that can: the window shows the switch off for the
// others, and the setting waits for a Whisper model.
inline WhisperLoadOptions load_options_for(const SettingsState& settings)
{
    const int threads = std::clamp(settings.whisper_threads, 1, std::max(1, QThread::idealThreadCount()));
    const bool translate = settings.translate_to_english && model_translates(preferred_model_name(settings));
    return {threads, settings.preferred_model_name, translate,
            settings.language,        settings.warmup_prompt,        settings.skip_silence,
            std::nullopt};
}

}  // namespace ambrel
