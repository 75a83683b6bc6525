#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace ambrel {

// Why `shortcut` (Qt's portable form) cannot be the dictation key, absent when it
// can. A key that typing text presses itself (a character, Space, Return or Tab, bare
// or with Shift) would be taken by the grab while Ambrel types the text.
std::optional<QString> dictation_shortcut_problem(const QString& shortcut);

// The global key that starts and stops dictation, as the desktop delivers it: a key
// grab on X11, the desktop portal on Wayland, nothing where neither works. Binding
// may need the desktop's (or the user's) answer, so its outcome comes as `bound`.
class DictationKeys : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Binds `shortcut` (Qt's portable form, "Ctrl+Alt+Space") in place of the
    // earlier one; an empty text only unbinds.
    virtual void bind(const QString& shortcut) = 0;

signals:
    // The key went down, and up again; an auto-repeating key gives one of each.
    void pressed();
    void released();
    // How the last bind ended: absent when the key is ours, else why not, as the
    // settings show it.
    void bound(const std::optional<QString>& problem);
};

}  // namespace ambrel
