#include "dictation/portal_dictation_keys.h"

#include "portal/portal_global_shortcut.h"

#include <QKeySequence>

namespace ambrel {

PortalDictationKeys::PortalDictationKeys(QObject* parent) : DictationKeys(parent) {}

void PortalDictationKeys::bind(const QString& shortcut)
{
    // A new session each time: closing the old one is how the portal drops a shortcut.
    delete portal_;
    portal_ = nullptr;
    if (shortcut.isEmpty()) {
        emit bound(std::nullopt);
        return;
    }
    portal_ = new PortalGlobalShortcut(this);
    connect(portal_, &PortalGlobalShortcut::activated, this, &DictationKeys::pressed);
    connect(portal_, &PortalGlobalShortcut::deactivated, this, &DictationKeys::released);
    connect(portal_, &PortalGlobalShortcut::bound, this, [this](const Outcome<QString>& trigger) {
        // A bind replaced by a later one ends aborted; the later one reports.
        if (trigger.aborted())
            return;
        emit bound(trigger ? std::nullopt : std::optional<QString>(trigger.error()));
    });
    connect(portal_, &PortalGlobalShortcut::closed, this, [this] {
        emit bound(QStringLiteral("The desktop ended the shortcut; choose it again to bind it."));
    });
    portal_->bind(QKeySequence::fromString(shortcut, QKeySequence::PortableText));
}

}  // namespace ambrel
