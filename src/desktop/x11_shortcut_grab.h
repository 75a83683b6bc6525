#pragma once

#include "utils/outcome.h"

#include <QKeySequence>
#include <QObject>
#include <memory>
#include <optional>

class QSocketNotifier;
typedef struct _XDisplay Display;
union _XEvent;

namespace ambrel {

// One key combination taken for the whole X display: pressed in any application, it
// reaches this object instead. It uses its own connection to the display named by
// $DISPLAY, read whenever it has input, so it works beside any Qt platform plugin.
// Holding the key down gives one activated() and, when it is let go, one deactivated():
// the keyboard's auto-repeat is filtered out.
class X11ShortcutGrab : public QObject {
    Q_OBJECT
public:
    explicit X11ShortcutGrab(QObject* parent = nullptr);
    ~X11ShortcutGrab() override;

    // Takes the first key combination of sequence (Qt's portable form, "Ctrl+Alt+Space"),
    // whatever the state of Caps Lock, Num Lock and Scroll Lock, in place of the one
    // held before. On failure the one held before, if any, stays. Connects to the
    // display on first use. Fails when no X display is reachable, when the key has no
    // X equivalent or is not on the keyboard, and, with "This shortcut is taken by
    // another application", when another client holds the combination already.
    Outcome<bool> grab(const QKeySequence& sequence);
    // Gives the combination back to the display; a press under way ends with deactivated().
    void ungrab();

    bool grabbed() const { return key_.has_value(); }
    // The combination held; empty when none.
    QKeySequence sequence() const { return grabbed() ? QKeySequence(combination_) : QKeySequence(); }

signals:
    // The combination was pressed.
    void activated();
    // Its key was let go (the modifiers may have been let go before).
    void deactivated();

private:
    // A key code, the modifier mask it is taken with and the lock modifiers it is taken
    // with in every state, as X numbers.
    struct Key {
        unsigned keycode = 0;
        unsigned modifiers = 0;
        unsigned locks = 0;
        bool operator==(const Key&) const = default;
    };

    Outcome<bool> _connect();
    Outcome<Key> _x11_key(QKeyCombination combination) const;
    unsigned _modifier_mask(unsigned long keysym) const;
    Outcome<bool> _grab_variants(Key key);
    void _ungrab_variants(Key key);
    void _read_events();
    bool _is_repeat(const _XEvent& release);

    Display* display_ = nullptr;
    unsigned long root_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::optional<Key> key_;
    QKeyCombination combination_;
    bool pressed_ = false;
    bool detectable_repeat_ = false;
};

}  // namespace ambrel
