#pragma once

#include "controllers/dictation_desktop.h"

#include <QString>

namespace ambrel {

// Dictation's seams for the Qt platform the application runs on: on X11 a key grab
// and typed text (the clipboard where the focus is no X window of a Wayland
// session); elsewhere (Wayland) the desktop portal's shortcut and the
// clipboard; on displays without a desktop ("offscreen", "minimal") no key.
DictationDesktop platform_dictation(const QString& platform_name);

}  // namespace ambrel
