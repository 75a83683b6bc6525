#pragma once

#include "native/whisper_token.h"

#include <QList>
#include <QString>
#include <cstdint>

namespace ambrel {

// One segment as the library reports it; times in ticks of 10 ms.
struct WhisperSegment {
    int index = 0;
    std::int64_t start_ticks = 0;
    std::int64_t end_ticks = 0;
    QString text;
    // In order, special ones included; none from a library that cannot list them.
    QList<WhisperToken> tokens;
};

}  // namespace ambrel
