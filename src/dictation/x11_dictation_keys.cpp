#include "dictation/x11_dictation_keys.h"

#include "desktop/x11_shortcut_grab.h"

#include <QKeySequence>

namespace ambrel {

X11DictationKeys::X11DictationKeys(QObject* parent) : DictationKeys(parent), grab_(new X11ShortcutGrab(this))
{
    connect(grab_, &X11ShortcutGrab::activated, this, &DictationKeys::pressed);
    connect(grab_, &X11ShortcutGrab::deactivated, this, &DictationKeys::released);
}

void X11DictationKeys::bind(const QString& shortcut)
{
    if (shortcut.isEmpty()) {
        grab_->ungrab();
        _report(std::nullopt);
        return;
    }
    const QKeySequence sequence = QKeySequence::fromString(shortcut, QKeySequence::PortableText);
    if (sequence.isEmpty()) {
        grab_->ungrab();
        _report(QStringLiteral("Not a key Ambrel can read: %1").arg(shortcut));
        return;
    }
    const Outcome<bool> grabbed = grab_->grab(sequence);
    // A key that cannot be ours leaves none: the old one would surprise.
    if (!grabbed)
        grab_->ungrab();
    _report(grabbed ? std::nullopt : std::optional<QString>(grabbed.error()));
}

void X11DictationKeys::_report(const std::optional<QString>& problem)
{
    // After the caller's own step, which may still be connecting to `bound`.
    QMetaObject::invokeMethod(this, [this, problem] { emit bound(problem); }, Qt::QueuedConnection);
}

}  // namespace ambrel
