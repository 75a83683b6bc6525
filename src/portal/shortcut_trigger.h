#pragma once

#include "utils/outcome.h"

#include <QKeySequence>
#include <QString>

namespace ambrel {

// The form the desktop portal takes a trigger in (the freedesktop shortcuts
// format): the modifiers CTRL, ALT, SHIFT and LOGO, then the key's xkbcommon
// name, joined by "+"; "Ctrl+Alt+Space" becomes "CTRL+ALT+space". Fails for an
// empty sequence, one of several steps, a modifier alone, or a key without a name
// here (the user can still choose it in the desktop's own dialog).
Outcome<QString> portal_trigger(const QKeySequence& sequence);

}  // namespace ambrel
