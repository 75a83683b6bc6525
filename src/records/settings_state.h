#pragma once

#include "catalogue/speech_models.h"
#include "records/subtitle_limits.h"

#include <QMetaType>
#include <QString>
#include <optional>

namespace ambrel {

// Stored as the tags "toggle" (a press starts, the next one stops) and "hold"
// (records while the key is held).
enum class DictationMode { Toggle, Hold };

// What a recording hears, stored as the tags "microphone", "system" (what the
// computer plays) and "both" (the two mixed). Dictation always uses the microphone.
enum class AudioSource { Microphone, System, Both };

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
    AudioSource audio_source = AudioSource::Microphone;
    bool auto_stop_on_silence = false;
    int auto_stop_silence_seconds = 5;
    bool auto_start_on_launch = false;
    bool auto_copy_after_transcription = false;
    // The spoken language as a whisper code; absent: the recogniser detects it.
    std::optional<QString> language;
    // Voice detection before recognition, when the detector model is there.
    bool skip_silence = true;
    // The global key for dictation in Qt's portable form; empty: none.
    QString dictation_shortcut = QStringLiteral("Ctrl+Alt+Space");
    DictationMode dictation_mode = DictationMode::Toggle;
    // Closing the window leaves Ambrel running in the tray.
    bool keep_running_in_tray = false;
    // How the window's SubRip and WebVTT export cuts timed words into cues; set only
    // in the file.
    SubtitleLimits subtitle_limits;

    bool operator==(const SettingsState&) const = default;
};

// A settings field that is on or off.
using SettingsFlag = bool SettingsState::*;

// The model file a job will ask for: the preferred one, or the default when none is
// set. The settings store's records always name one; others may not.
inline QString preferred_model_name(const SettingsState& settings)
{
    return model_name_or_default(settings.preferred_model_name);
}

}  // namespace ambrel

Q_DECLARE_METATYPE(ambrel::SettingsState)
Q_DECLARE_METATYPE(ambrel::SettingsFlag)
