#pragma once

#include <QString>
#include <optional>
#include <span>

// The languages the recogniser's vocabulary knows, as (code, English name) pairs
// in the model's own token order. One table for the command line and the window.
namespace ambrel {

struct WhisperLanguage {
    const char* code;
    const char* name;
};

std::span<const WhisperLanguage> whisper_languages();

// The entry for a code ("en", "yue"); absent for anything else, "auto" included.
std::optional<WhisperLanguage> find_whisper_language(const QString& code);

}  // namespace ambrel
