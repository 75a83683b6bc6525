/*
 * Groups a theme's five text styles into one value that compares member by member.
 */
#pragma once

#include "theme/text_style.h"

namespace ambrel {

struct Typography {
    TextStyle title;
    TextStyle subtitle;
    TextStyle body;
    TextStyle label;
    TextStyle caption;

    bool operator==(const Typography&) const = default;
};

}  // namespace ambrel
