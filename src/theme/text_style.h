#pragma once

namespace ambrel {

// One font token. `size` is a point size on a QFont and a pixel size in a style
// sheet; `weight` is on the 100-900 scale, which QFont::Weight shares.
struct TextStyle {
    int size;
    int weight;

    bool operator==(const TextStyle&) const = default;
};

}  // namespace ambrel
