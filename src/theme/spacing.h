#pragma once

namespace ambrel {

// The spacing scale in pixels.
struct Spacing {
    int xxs;
    int xs;
    int sm;
    int md;
    int lg;
    int xl;
    int gutter;

    bool operator==(const Spacing&) const = default;
};

}  // namespace ambrel
