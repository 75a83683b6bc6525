#include "desktop/x11_shortcut_grab.h"

#include "desktop/x11_display.h"
#include "desktop/x11_error_trap.h"

#include <QChar>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <utility>

// After Qt's headers: Xlib defines macros (None, Bool, KeyPress...) that clash with them.
#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ambrel {
namespace {

// Qt's named keys with a keysym of their own; letters, digits and other Latin-1
// characters are their own keysyms, the F-keys a range.
constexpr std::pair<int, KeySym> NAMED_KEYS[] = {
    {Qt::Key_Escape, XK_Escape},
    {Qt::Key_Tab, XK_Tab},
    {Qt::Key_Backtab, XK_Tab},
    {Qt::Key_Backspace, XK_BackSpace},
    {Qt::Key_Return, XK_Return},
    {Qt::Key_Enter, XK_KP_Enter},
    {Qt::Key_Insert, XK_Insert},
    {Qt::Key_Delete, XK_Delete},
    {Qt::Key_Pause, XK_Pause},
    {Qt::Key_Print, XK_Print},
    {Qt::Key_SysReq, XK_Sys_Req},
    {Qt::Key_Clear, XK_Clear},
    {Qt::Key_Home, XK_Home},
    {Qt::Key_End, XK_End},
    {Qt::Key_Left, XK_Left},
    {Qt::Key_Up, XK_Up},
    {Qt::Key_Right, XK_Right},
    {Qt::Key_Down, XK_Down},
    {Qt::Key_PageUp, XK_Prior},
    {Qt::Key_PageDown, XK_Next},
    {Qt::Key_Menu, XK_Menu},
    {Qt::Key_Help, XK_Help},
    {Qt::Key_VolumeDown, XF86XK_AudioLowerVolume},
    {Qt::Key_VolumeMute, XF86XK_AudioMute},
    {Qt::Key_VolumeUp, XF86XK_AudioRaiseVolume},
    {Qt::Key_MediaPlay, XF86XK_AudioPlay},
    {Qt::Key_MediaPause, XF86XK_AudioPause},
    {Qt::Key_MediaStop, XF86XK_AudioStop},
    {Qt::Key_MediaPrevious, XF86XK_AudioPrev},
    {Qt::Key_MediaNext, XF86XK_AudioNext},
    {Qt::Key_MediaRecord, XF86XK_AudioRecord},
    {Qt::Key_MicMute, XF86XK_AudioMicMute},
    {Qt::Key_Calculator, XF86XK_Calculator},
    {Qt::Key_HomePage, XF86XK_HomePage},
    {Qt::Key_Search, XF86XK_Search},
    {Qt::Key_LaunchMail, XF86XK_Mail},
    {Qt::Key_Launch0, XF86XK_Launch0},
    {Qt::Key_Launch1, XF86XK_Launch1},
};

// On the keypad, the keys of the main block have keysyms of their own.
constexpr std::pair<int, KeySym> KEYPAD_KEYS[] = {
    {Qt::Key_Plus, XK_KP_Add},       {Qt::Key_Minus, XK_KP_Subtract}, {Qt::Key_Asterisk, XK_KP_Multiply},
    {Qt::Key_Slash, XK_KP_Divide},   {Qt::Key_Period, XK_KP_Decimal}, {Qt::Key_Comma, XK_KP_Separator},
    {Qt::Key_Equal, XK_KP_Equal},    {Qt::Key_Space, XK_KP_Space},
};

KeySym keysym_of(QKeyCombination combination)
{
    const int key = combination.key();
    if (combination.keyboardModifiers().testFlag(Qt::KeypadModifier)) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return XK_KP_0 + (key - Qt::Key_0);
        for (const auto& [qt_key, keysym] : KEYPAD_KEYS)
            if (qt_key == key)
                return keysym;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return XK_F1 + (key - Qt::Key_F1);
    for (const auto& [qt_key, keysym] : NAMED_KEYS)
        if (qt_key == key)
            return keysym;
    // Qt names a letter key by its capital; the keysym of the key is the small letter.
    if ((key > 0x20 && key < 0x7f) || (key >= 0xa0 && key <= 0xff))
        return QChar(char16_t(key)).toLower().unicode();
    if (key == Qt::Key_Space)
        return XK_space;
    return NoSymbol;
}

}  // namespace

X11ShortcutGrab::X11ShortcutGrab(QObject* parent) : QObject(parent) {}

X11ShortcutGrab::~X11ShortcutGrab()
{
    if (display_ == nullptr)
        return;
    if (key_) {
        X11ErrorTrap trap(display_);
        _ungrab_variants(*key_);
        trap.sync();
    }
    notifier_.reset();
    XCloseDisplay(display_);
}

Outcome<bool> X11ShortcutGrab::grab(const QKeySequence& sequence)
{
    if (sequence.isEmpty())
        return Failure::error(QStringLiteral("No shortcut was given."));
    const QKeyCombination combination = sequence[0];
    if (const Outcome<bool> connected = _connect(); !connected)
        return connected;
    const Outcome<Key> key = _x11_key(combination);
    if (!key)
        return Failure::error(key.error());
    // Taking the same combination again would be a no-op for the server, and releasing
    // the old one afterwards would release both.
    if (key_ == *key) {
        combination_ = combination;
        return true;
    }
    if (const Outcome<bool> taken = _grab_variants(*key); !taken)
        return taken;
    if (key_) {
        X11ErrorTrap trap(display_);
        _ungrab_variants(*key_);
        trap.sync();
        if (pressed_) {
            pressed_ = false;
            emit deactivated();
        }
    }
    key_ = *key;
    combination_ = combination;
    // Events Xlib read while waiting for the server's answers wake no notifier.
    QTimer::singleShot(0, this, &X11ShortcutGrab::_read_events);
    return true;
}

void X11ShortcutGrab::ungrab()
{
    if (!key_)
        return;
    {
        X11ErrorTrap trap(display_);
        _ungrab_variants(*key_);
        trap.sync();
    }
    key_.reset();
    combination_ = {};
    if (pressed_) {
        pressed_ = false;
        emit deactivated();
    }
}

Outcome<bool> X11ShortcutGrab::_connect()
{
    if (display_ != nullptr)
        return true;
    const Outcome<Display*> opened =
        open_x11_display(QStringLiteral("Global shortcuts need an X11 display, and DISPLAY is not set."));
    if (!opened)
        return Failure::error(opened.error());
    display_ = *opened;
    root_ = DefaultRootWindow(display_);
    // The server then sends no release between the presses of a held key.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display_, True, &detectable);
    detectable_repeat_ = detectable == True;
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &X11ShortcutGrab::_read_events);
    return true;
}

Outcome<X11ShortcutGrab::Key> X11ShortcutGrab::_x11_key(QKeyCombination combination) const
{
    const QString name = QKeySequence(combination).toString(QKeySequence::NativeText);
    const KeySym keysym = keysym_of(combination);
    if (keysym == NoSymbol)
        return Failure::error(QStringLiteral("The key %1 cannot be a global shortcut.").arg(name));
    Key key;
    key.keycode = XKeysymToKeycode(display_, keysym);
    if (key.keycode == 0)
        return Failure::error(QStringLiteral("The key %1 is not on this keyboard.").arg(name));
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (modifiers.testFlag(Qt::ShiftModifier))
        key.modifiers |= ShiftMask;
    if (modifiers.testFlag(Qt::ControlModifier))
        key.modifiers |= ControlMask;
    if (modifiers.testFlag(Qt::AltModifier)) {
        const unsigned alt = _modifier_mask(XK_Alt_L);
        key.modifiers |= alt != 0 ? alt : Mod1Mask;
    }
    if (modifiers.testFlag(Qt::MetaModifier)) {
        const unsigned super = _modifier_mask(XK_Super_L);
        key.modifiers |= super != 0 ? super : Mod4Mask;
    }
    if (modifiers.testFlag(Qt::GroupSwitchModifier))
        return Failure::error(QStringLiteral("The shortcut %1 cannot be global: it uses the group switch.").arg(name));
    // A character on the shifted level of its key ("!" on US keyboards) is typed with Shift.
    if (XkbKeycodeToKeysym(display_, KeyCode(key.keycode), 0, 0) != keysym
        && XkbKeycodeToKeysym(display_, KeyCode(key.keycode), 0, 1) == keysym)
        key.modifiers |= ShiftMask;
    // The lock modifiers that are not part of the shortcut itself.
    key.locks = (LockMask | _modifier_mask(XK_Num_Lock) | _modifier_mask(XK_Scroll_Lock)) & ~key.modifiers;
    return key;
}

unsigned X11ShortcutGrab::_modifier_mask(unsigned long keysym) const
{
    const KeyCode keycode = XKeysymToKeycode(display_, keysym);
    if (keycode == 0)
        return 0;
    XModifierKeymap* map = XGetModifierMapping(display_);
    if (map == nullptr)
        return 0;
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < map->max_keypermod; ++i)
            if (map->modifiermap[modifier * map->max_keypermod + i] == keycode)
                mask |= 1u << modifier;
    XFreeModifiermap(map);
    return mask;
}


Outcome<bool> X11ShortcutGrab::_grab_variants(Key key)
{
    // The combination with every state of the lock modifiers.
    X11ErrorTrap trap(display_);
    for (unsigned variant = key.locks;; variant = (variant - 1) & key.locks) {
        XGrabKey(display_, int(key.keycode), key.modifiers | variant, root_, False, GrabModeAsync, GrabModeAsync);
        if (variant == 0)
            break;
    }
    const int error = trap.sync();
    if (error == Success)
        return true;
    // The variants taken before the refused one; releasing another client's grab is a no-op.
    _ungrab_variants(key);
    trap.sync();
    if (error == BadAccess)
        return Failure::error(QStringLiteral("This shortcut is taken by another application"));
    char text[256] = {};
    XGetErrorText(display_, error, text, sizeof text);
    return Failure::error(QStringLiteral("Could not take the shortcut: %1.").arg(QString::fromLocal8Bit(text)));
}

void X11ShortcutGrab::_ungrab_variants(Key key)
{
    for (unsigned variant = key.locks;; variant = (variant - 1) & key.locks) {
        XUngrabKey(display_, int(key.keycode), key.modifiers | variant, root_);
        if (variant == 0)
            break;
    }
}

void X11ShortcutGrab::_read_events()
{
    const QPointer<X11ShortcutGrab> alive(this);
    while (alive && display_ != nullptr && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (!key_ || (event.type != KeyPress && event.type != KeyRelease) || event.xkey.keycode != key_->keycode)
            continue;
        if (event.type == KeyPress && !pressed_) {
            pressed_ = true;
            emit activated();
        } else if (event.type == KeyRelease && pressed_ && !_is_repeat(event)) {
            pressed_ = false;
            emit deactivated();
        }
    }
}

bool X11ShortcutGrab::_is_repeat(const XEvent& release)
{
    // Without detectable auto-repeat, each repeat is a release and a press at the same
    // time. With it, a release is always the end: two taps a millisecond apart are two.
    if (detectable_repeat_ || XEventsQueued(display_, QueuedAfterReading) == 0)
        return false;
    XEvent next;
    XPeekEvent(display_, &next);
    if (next.type != KeyPress || next.xkey.keycode != release.xkey.keycode || next.xkey.time != release.xkey.time)
        return false;
    XNextEvent(display_, &next);
    return true;
}

}  // namespace ambrel
