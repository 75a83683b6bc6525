#pragma once

#include <optional>

namespace ambrel {

// How wide the window's column of sections may grow, at a given window width.
struct ResponsiveWidths {
    static constexpr int GUTTER = 28;
    static constexpr int MIN_AVAILABLE = 320;
    static constexpr int SUBTITLE_MIN = 260;
    static constexpr int DEFAULT_MIN = 360;

    // The window width less a gutter on each side, never below MIN_AVAILABLE.
    static int available(int window_width);
    // A section's maximum width: the available width, capped by its own maximum.
    static int section_max(int available, std::optional<int> max_width);
    // A section's minimum width: its own, else the smaller of its target and DEFAULT_MIN.
    static int section_min(int target, std::optional<int> min_width);
    // The subtitle wraps at this share of the available width.
    static int subtitle_max(int available, double ratio);
};

}  // namespace ambrel
