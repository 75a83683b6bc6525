#pragma once

#include <QByteArray>
#include <cstdint>

namespace ambrel {

// One token of a segment as the library reports it; times in ticks of 10 ms.
struct WhisperToken {
    // Its text as the model spells it, a word's leading blank included: bytes, as a
    // token may hold part of a character.
    QByteArray utf8;
    std::int64_t start_ticks = 0;
    std::int64_t end_ticks = 0;
    float probability = 0;
    // A timestamp, the end of the text or another marker, not text.
    bool special = false;

    bool operator==(const WhisperToken&) const = default;
};

}  // namespace ambrel
