#pragma once

#include "controllers/dictation_keys.h"

namespace ambrel {

class PortalGlobalShortcut;

// The dictation key where applications cannot grab keys (Wayland): the desktop
// portal's global shortcut, which the user confirms in the desktop's own dialog.
class PortalDictationKeys : public DictationKeys {
    Q_OBJECT
public:
    explicit PortalDictationKeys(QObject* parent = nullptr);

    void bind(const QString& shortcut) override;

private:
    PortalGlobalShortcut* portal_ = nullptr;
};

}  // namespace ambrel
