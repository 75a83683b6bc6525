#pragma once

#include <QString>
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
};

}  // namespace ambrel
