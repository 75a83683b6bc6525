#pragma once

namespace ambrel {

// How much one subtitle cue may hold: two lines of at most `max_line_chars`
// characters, shown for at most `max_cue_seconds`.
struct SubtitleLimits {
    int max_line_chars = 42;
    double max_cue_seconds = 7.0;

    bool operator==(const SubtitleLimits&) const = default;
};

// Lines any shorter would hold hardly a word; limits taken from a user keep to it.
inline constexpr int MIN_SUBTITLE_LINE_CHARS = 10;

}  // namespace ambrel
