#pragma once

#include "records/whisper_runtime_status.h"
#include "theme/palette.h"

#include <QString>

namespace ambrel {

// What the status badge should say, given what the window is doing.
struct BadgeInputs {
    bool transcribing = false;
    bool recording = false;
    WhisperRuntimeStatus runtime_status;
};

// Colours are palette values; `border` is "transparent" unless the badge sits on
// the alternate surface, where it needs an outline to stand out.
struct BadgeContent {
    QString text;
    QString background;
    QString text_color;
    QString border;
    bool operator==(const BadgeContent&) const = default;
};

// Busy states win over the engine's status; the first matching row decides.
BadgeContent status_badge_content(const BadgeInputs& inputs, const Palette& palette);

}  // namespace ambrel
