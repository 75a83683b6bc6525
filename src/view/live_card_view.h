#pragma once

#include "records/live_transcription_state.h"

#include <QString>

namespace ambrel {

// What the live card shows: preview text, a placeholder, or an error.
struct LiveCardView {
    enum class Look { Text, Placeholder, Error };
    QString text;
    Look look = Look::Placeholder;

    bool operator==(const LiveCardView&) const = default;
};

LiveCardView plan_live_card(bool enabled, const LiveTranscriptionState& state, bool recording);

}  // namespace ambrel
