#pragma once

#include "controllers/dictation_keys.h"

namespace ambrel {

// No global key at all (a display without a desktop): binding does nothing, and
// dictation is started from the tray or `ambrel --toggle-dictation` only.
class NoDictationKeys : public DictationKeys {
    Q_OBJECT
public:
    using DictationKeys::DictationKeys;
    void bind(const QString&) override {}
};

}  // namespace ambrel
