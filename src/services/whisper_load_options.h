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
};

}  // namespace ambrel
