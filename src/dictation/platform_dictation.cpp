/*
 * Chooses how dictation gets its key and delivers its text from the Qt platform name, compared
 * exactly. Each branch fills both members of the result, so the caller receives a matched pair; a
 * name not listed gets the portal's keys and the clipboard.
 */
#include "dictation/platform_dictation.h"

#include "controllers/clipboard_text_inserter.h"
#include "controllers/no_dictation_keys.h"
#include "dictation/portal_dictation_keys.h"
#include "dictation/x11_dictation_keys.h"
#include "dictation/x11_text_inserter.h"

namespace ambrel {

DictationDesktop platform_dictation(const QString& platform_name)
{
    DictationDesktop desktop;
    if (platform_name == QLatin1String("xcb")) {
        desktop.keys = std::make_unique<X11DictationKeys>();
        // The variable being set, even to an empty value, marks a Wayland session.
        desktop.inserter = std::make_unique<X11TextInserter>(qEnvironmentVariableIsSet("WAYLAND_DISPLAY"));
    } else if (platform_name == QLatin1String("offscreen") || platform_name == QLatin1String("minimal")) {
        desktop.keys = std::make_unique<NoDictationKeys>();
        desktop.inserter = std::make_unique<ClipboardTextInserter>();
    } else {
        desktop.keys = std::make_unique<PortalDictationKeys>();
        desktop.inserter = std::make_unique<ClipboardTextInserter>();
    }
    return desktop;
}

}  // namespace ambrel
