/*
 * Derives section and subtitle widths from the window's width, with available() as the first step
 * whose result the maxima build on.
 */
#include "view/responsive_widths.h"

#include <algorithm>

namespace ambrel {

int ResponsiveWidths::available(int window_width)
{
    // A 600 wide window gives 600 - 56 = 544; one of 370 would give 314 and gets 320.
    return std::max(MIN_AVAILABLE, window_width - 2 * GUTTER);
}

int ResponsiveWidths::section_max(int available, std::optional<int> max_width)
{
    return max_width ? std::min(available, *max_width) : available;
}

int ResponsiveWidths::section_min(int target, std::optional<int> min_width)
{
    return min_width ? *min_width : std::min(target, DEFAULT_MIN);
}

int ResponsiveWidths::subtitle_max(int available, double ratio)
{
    return std::max(SUBTITLE_MIN, int(available * ratio));
}

}  // namespace ambrel
