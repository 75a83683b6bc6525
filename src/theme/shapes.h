#pragma once

namespace ambrel {

// Corner radii in pixels. `pill` exceeds any widget; painters clamp it to half the height.
struct Shapes {
    int radius_sm;
    int radius_md;
    int radius_lg;
    int pill;

    bool operator==(const Shapes&) const = default;
};

}  // namespace ambrel
