#pragma once

#include "controllers/dictation_keys.h"
#include "controllers/text_inserter.h"

#include <memory>

namespace ambrel {

// The two seams dictation needs from the desktop: its global key and a way to put
// text into another application. Either may be absent: no key, or the clipboard.
struct DictationDesktop {
    std::unique_ptr<DictationKeys> keys;
    std::unique_ptr<TextInserter> inserter;
};

}  // namespace ambrel
