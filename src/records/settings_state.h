#pragma once

#include <QMetaType>
#include <QString>
#include <optional>

namespace ambrel {

struct SettingsState {
    int whisper_threads = 4;
    // A model file name; absent or empty means the default model, which the settings
    // store names in its records.
    std::optional<QString> preferred_model_name;
    std::optional<QString> warmup_prompt;
    bool use_dark_theme = false;
    bool translate_to_english = false;
    bool enable_live_transcription = false;
    bool use_recycle_bin = false;
    bool auto_stop_on_silence = false;
    int auto_stop_silence_seconds = 5;
    bool auto_start_on_launch = false;
    bool auto_copy_after_transcription = false;
    // The spoken language as a whisper code; absent: the recogniser detects it.
    std::optional<QString> language;
    // Voice detection before recognition, when the detector model is there.
    bool skip_silence = true;

    bool operator==(const SettingsState&) const = default;
};

}  // namespace ambrel

Q_DECLARE_METATYPE(ambrel::SettingsState)
