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

// A long dictation's finished pieces would grow the card past the window; it
// keeps the newest words, about what fifteen seconds of speech give.
inline constexpr qsizetype LIVE_CARD_MAX_CHARS = 320;

// Preview text over LIVE_CARD_MAX_CHARS shows "…" and its tail from a word's start.
LiveCardView plan_live_card(bool enabled, const LiveTranscriptionState& state, bool recording);

}  // namespace ambrel
