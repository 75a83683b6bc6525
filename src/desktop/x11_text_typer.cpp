#include "desktop/x11_text_typer.h"

#include "desktop/x11_display.h"
#include "desktop/x11_error_trap.h"

#include <QList>
#include <QStringView>
#include <algorithm>
#include <thread>
#include <unordered_map>
#include <vector>

// After Qt's headers: Xlib defines macros (None, Bool, KeyPress...) that clash with them.
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

namespace ambrel {
namespace {

using Clock = std::chrono::steady_clock;

// One key to press: a key code of the keyboard with the modifiers its level needs, or
// (keycode 0) a keysym to give a free key code.
struct Stroke {
    KeyCode keycode = 0;
    unsigned modifiers = 0;
    KeySym keysym = NoSymbol;
};

// What the keyboard types as it is mapped now, in the current group.
struct KeyboardMap {
    std::unordered_map<char32_t, Stroke> characters;
    Stroke return_key{0, 0, XK_Return};
    Stroke tab_key{0, 0, XK_Tab};
    // Key codes without symbols, free to be given a character for a while.
    std::vector<KeyCode> free_keycodes;
    KeyCode shift = 0;
    KeyCode level3 = 0;
    unsigned level3_mask = 0;
};

// The keysym of a Unicode character: Latin-1 has its own, everything else the
// Unicode range.
KeySym unicode_keysym(char32_t code_point)
{
    if ((code_point >= 0x20 && code_point <= 0x7e) || (code_point >= 0xa0 && code_point <= 0xff))
        return code_point;
    return 0x01000000 + code_point;
}

bool is_control(char32_t code_point)
{
    return code_point < 0x20 || (code_point >= 0x7f && code_point <= 0x9f);
}

// The level a key of this type is at with these modifiers down or locked.
int level_of(const XkbKeyTypeRec& type, unsigned modifiers)
{
    const unsigned relevant = modifiers & type.mods.mask;
    for (int i = 0; i < type.map_count; ++i)
        if (type.map[i].active && type.map[i].mods.mask == relevant)
            return type.map[i].level;
    return 0;
}

Outcome<KeyboardMap> read_keyboard_map(Display* display, unsigned locked_modifiers)
{
    XkbDescPtr desc = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd);
    if (desc == nullptr)
        return Failure::error(QStringLiteral("Could not read the keyboard map of the X display."));
    XkbStateRec state{};
    XkbGetState(display, XkbUseCoreKbd, &state);
    KeyboardMap map;
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    if (shift != 0 && (desc->map->modmap[shift] & ShiftMask) != 0)
        map.shift = shift;
    const KeyCode level3 = XKeysymToKeycode(display, XK_ISO_Level3_Shift);
    if (level3 != 0 && desc->map->modmap[level3] != 0) {
        map.level3 = level3;
        map.level3_mask = desc->map->modmap[level3];
    }
    // Fewest modifiers first: a character on several levels is typed the simplest way.
    std::vector<unsigned> choices{0};
    if (map.shift != 0)
        choices.push_back(ShiftMask);
    if (map.level3 != 0)
        choices.push_back(map.level3_mask);
    if (map.shift != 0 && map.level3 != 0)
        choices.push_back(ShiftMask | map.level3_mask);

    for (int code = desc->min_key_code; code <= desc->max_key_code; ++code) {
        const auto keycode = KeyCode(code);
        const int groups = XkbKeyNumGroups(desc, keycode);
        const int symbols = XkbKeyNumSyms(desc, keycode);
        const KeySym* syms = XkbKeySymsPtr(desc, keycode);
        if (std::all_of(syms, syms + symbols, [](KeySym sym) { return sym == NoSymbol; })) {
            map.free_keycodes.push_back(keycode);
            continue;
        }
        // Out of range, a group wraps round, as the server does by default.
        const int group = state.group % groups;
        const XkbKeyTypeRec& type = *XkbKeyKeyType(desc, keycode, group);
        const int width = XkbKeyGroupWidth(desc, keycode, group);
        for (const unsigned modifiers : choices) {
            const int level = level_of(type, modifiers | locked_modifiers);
            if (level >= width)
                continue;
            const KeySym keysym = XkbKeySymEntry(desc, keycode, level, group);
            const Stroke stroke{keycode, modifiers, keysym};
            if (keysym == XK_Return && map.return_key.keycode == 0)
                map.return_key = stroke;
            else if (keysym == XK_Tab && map.tab_key.keycode == 0)
                map.tab_key = stroke;
            // The keypad's digits and signs change with Num Lock.
            if (IsKeypadKey(keysym))
                continue;
            const char32_t code_point = xkb_keysym_to_utf32(xkb_keysym_t(keysym));
            if (code_point != 0 && !is_control(code_point))
                map.characters.try_emplace(code_point, stroke);
        }
    }
    XkbFreeKeyboard(desc, 0, True);
    return map;
}

// Free key codes given characters for the time of one typing, emptied again when it
// ends however it ends. A key code keeps its character while the text needs it, and is
// given another or emptied only once its last press has settled.
class Remapping {
public:
    Remapping(Display* display, std::vector<KeyCode> keycodes, std::chrono::milliseconds settle_time)
        : display_(display), settle_time_(settle_time)
    {
        for (const KeyCode keycode : keycodes)
            slots_.push_back({keycode, NoSymbol, {}});
    }

    ~Remapping()
    {
        Clock::time_point last_press{};
        for (const Slot& slot : slots_)
            if (slot.keysym != NoSymbol)
                last_press = std::max(last_press, slot.last_press);
        if (last_press == Clock::time_point{})
            return;
        std::this_thread::sleep_until(last_press + settle_time_);
        X11ErrorTrap trap(display_);
        for (Slot& slot : slots_) {
            if (slot.keysym == NoSymbol)
                continue;
            KeySym none = NoSymbol;
            XChangeKeyboardMapping(display_, slot.keycode, 1, &none, 1);
        }
        trap.sync();
    }

    Remapping(const Remapping&) = delete;
    Remapping& operator=(const Remapping&) = delete;

    // A key code that types keysym now.
    Outcome<KeyCode> keycode_for(KeySym keysym)
    {
        auto slot = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.keysym == keysym; });
        if (slot != slots_.end())
            return slot->keycode;
        // The one unused longest, never used ones first.
        slot = std::min_element(slots_.begin(), slots_.end(),
                                [](const Slot& a, const Slot& b) { return a.last_press < b.last_press; });
        if (slot->keysym != NoSymbol)
            std::this_thread::sleep_until(slot->last_press + settle_time_);
        // Both levels alike: Shift, down or not, changes nothing.
        KeySym symbols[2] = {keysym, keysym};
        X11ErrorTrap trap(display_);
        // Marked before the request: were it half done, the key code is emptied at the end.
        slot->keysym = keysym;
        XChangeKeyboardMapping(display_, slot->keycode, 2, symbols, 1);
        if (const int error = trap.sync(); error != Success) {
            char text[256] = {};
            XGetErrorText(display_, error, text, sizeof text);
            return Failure::error(QStringLiteral("Could not change the keyboard map: %1.").arg(QString::fromLocal8Bit(text)));
        }
        return slot->keycode;
    }

    void pressed(KeyCode keycode)
    {
        for (Slot& slot : slots_)
            if (slot.keycode == keycode)
                slot.last_press = Clock::now();
    }

private:
    struct Slot {
        KeyCode keycode;
        KeySym keysym;
        Clock::time_point last_press;
    };

    Display* display_;
    std::chrono::milliseconds settle_time_;
    std::vector<Slot> slots_;
};

// Caps Lock let go for the time of the typing, and locked again afterwards: the
// client applies it to any letter whose key does not consume it, the borrowed keys too.
class CapsLockRelease {
public:
    explicit CapsLockRelease(Display* display) : display_(display)
    {
        XkbStateRec state{};
        XkbGetState(display_, XkbUseCoreKbd, &state);
        locked_ = (state.locked_mods & LockMask) != 0;
        if (locked_)
            XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, 0);
    }
    ~CapsLockRelease()
    {
        if (locked_)
            XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, LockMask);
        XSync(display_, False);
    }
    CapsLockRelease(const CapsLockRelease&) = delete;
    CapsLockRelease& operator=(const CapsLockRelease&) = delete;

private:
    Display* display_;
    bool locked_ = false;
};

void send_key(Display* display, KeyCode keycode, bool down)
{
    XTestFakeKeyEvent(display, keycode, down ? True : False, CurrentTime);
}

}  // namespace

X11TextTyper::X11TextTyper() = default;

X11TextTyper::~X11TextTyper()
{
    if (display_ != nullptr)
        XCloseDisplay(display_);
}

Outcome<bool> X11TextTyper::type(const QString& text)
{
    if (!QStringView(text).isValidUtf16())
        return Failure::error(QStringLiteral("The text holds half of a surrogate pair, which cannot be typed."));
    const QList<uint> code_points = text.toUcs4();
    for (int i = 0; i < code_points.size(); ++i) {
        const char32_t code_point = code_points[i];
        if (is_control(code_point) && code_point != '\n' && code_point != '\r' && code_point != '\t')
            return Failure::error(QStringLiteral("The text holds the control character U+%1, which cannot be typed.")
                                      .arg(QString::number(code_point, 16).toUpper().rightJustified(4, u'0')));
    }
    if (const Outcome<bool> connected = _connect(); !connected)
        return connected;

    const CapsLockRelease caps_lock(display_);
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    const Outcome<KeyboardMap> read = read_keyboard_map(display_, state.locked_mods);
    if (!read)
        return Failure::error(read.error());
    const KeyboardMap& map = *read;

    std::vector<Stroke> strokes;
    strokes.reserve(code_points.size());
    for (int i = 0; i < code_points.size(); ++i) {
        const char32_t code_point = code_points[i];
        if (code_point == '\r' || code_point == '\n') {
            // "\r\n" is one line break.
            if (code_point == '\r' && i + 1 < code_points.size() && code_points[i + 1] == '\n')
                ++i;
            strokes.push_back(map.return_key);
        } else if (code_point == '\t') {
            strokes.push_back(map.tab_key);
        } else if (const auto key = map.characters.find(code_point); key != map.characters.end()) {
            strokes.push_back(key->second);
        } else {
            strokes.push_back({0, 0, unicode_keysym(code_point)});
        }
        if (strokes.back().keycode == 0 && map.free_keycodes.empty())
            return Failure::error(QStringLiteral("The keyboard has no free key code to type \"%1\" with.")
                                      .arg(QString::fromUcs4(&code_point, 1)));
    }

    X11ErrorTrap trap(display_);
    Remapping remapping(display_, map.free_keycodes, settle_time_);
    for (const Stroke& stroke : strokes) {
        KeyCode keycode = stroke.keycode;
        if (keycode == 0) {
            const Outcome<KeyCode> free = remapping.keycode_for(stroke.keysym);
            if (!free)
                return Failure::error(free.error());
            keycode = *free;
        }
        if (stroke.modifiers & ShiftMask)
            send_key(display_, map.shift, true);
        if (map.level3_mask != 0 && (stroke.modifiers & map.level3_mask) == map.level3_mask)
            send_key(display_, map.level3, true);
        send_key(display_, keycode, true);
        send_key(display_, keycode, false);
        if (map.level3_mask != 0 && (stroke.modifiers & map.level3_mask) == map.level3_mask)
            send_key(display_, map.level3, false);
        if (stroke.modifiers & ShiftMask)
            send_key(display_, map.shift, false);
        remapping.pressed(keycode);
    }
    if (const int error = trap.sync(); error != Success) {
        char message[256] = {};
        XGetErrorText(display_, error, message, sizeof message);
        return Failure::error(QStringLiteral("Could not type the text: %1.").arg(QString::fromLocal8Bit(message)));
    }
    return true;
}

Outcome<bool> X11TextTyper::_connect()
{
    if (display_ != nullptr)
        return true;
    const Outcome<Display*> opened = open_x11_display(X11_TYPING_NEEDS);
    if (!opened)
        return Failure::error(opened.error());
    display_ = *opened;
    const QString name = QString::fromLocal8Bit(qgetenv("DISPLAY"));
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display_, &event_base, &error_base, &major, &minor)) {
        XCloseDisplay(display_);
        display_ = nullptr;
        return Failure::error(QStringLiteral("The X11 display %1 lacks the XTest extension, needed to type into other applications.")
                                  .arg(name));
    }
    return true;
}

}  // namespace ambrel
