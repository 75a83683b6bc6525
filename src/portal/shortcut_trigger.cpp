/*
 * Translates a Qt key combination into the text the portal takes as a preferred trigger, such as
 * CTRL+ALT+space. portal_trigger() rejects sequences that cannot be expressed, asks key_name() for
 * the key and puts the modifiers before it in a fixed order. key_name() tries the number pad
 * first, then computes letters, digits and function keys, and looks up the rest in a table. An
 * empty name means the key has no known equivalent and becomes a failure.
 */
#include "portal/shortcut_trigger.h"

#include <QHash>
#include <QStringList>

namespace ambrel {
namespace {

// The xkbcommon names of the keys Qt names otherwise; letters and digits are
// their own (lower-case) names.
const QHash<int, QString>& key_names()
{
    // Built on the first call and then shared. Case matters in these names: "space" but "Escape".
    static const QHash<int, QString> names{
        {Qt::Key_Space, "space"},
        {Qt::Key_Exclam, "exclam"},
        {Qt::Key_QuoteDbl, "quotedbl"},
        {Qt::Key_NumberSign, "numbersign"},
        {Qt::Key_Dollar, "dollar"},
        {Qt::Key_Percent, "percent"},
        {Qt::Key_Ampersand, "ampersand"},
        {Qt::Key_Apostrophe, "apostrophe"},
        {Qt::Key_ParenLeft, "parenleft"},
        {Qt::Key_ParenRight, "parenright"},
        {Qt::Key_Asterisk, "asterisk"},
        {Qt::Key_Plus, "plus"},
        {Qt::Key_Comma, "comma"},
        {Qt::Key_Minus, "minus"},
        {Qt::Key_Period, "period"},
        {Qt::Key_Slash, "slash"},
        {Qt::Key_Colon, "colon"},
        {Qt::Key_Semicolon, "semicolon"},
        {Qt::Key_Less, "less"},
        {Qt::Key_Equal, "equal"},
        {Qt::Key_Greater, "greater"},
        {Qt::Key_Question, "question"},
        {Qt::Key_At, "at"},
        {Qt::Key_BracketLeft, "bracketleft"},
        {Qt::Key_Backslash, "backslash"},
        {Qt::Key_BracketRight, "bracketright"},
        {Qt::Key_AsciiCircum, "asciicircum"},
        {Qt::Key_Underscore, "underscore"},
        {Qt::Key_QuoteLeft, "grave"},
        {Qt::Key_BraceLeft, "braceleft"},
        {Qt::Key_Bar, "bar"},
        {Qt::Key_BraceRight, "braceright"},
        {Qt::Key_AsciiTilde, "asciitilde"},
        {Qt::Key_Escape, "Escape"},
        {Qt::Key_Tab, "Tab"},
        {Qt::Key_Backtab, "ISO_Left_Tab"},
        {Qt::Key_Backspace, "BackSpace"},
        {Qt::Key_Return, "Return"},
        {Qt::Key_Enter, "KP_Enter"},
        {Qt::Key_Insert, "Insert"},
        {Qt::Key_Delete, "Delete"},
        {Qt::Key_Pause, "Pause"},
        {Qt::Key_Print, "Print"},
        {Qt::Key_SysReq, "Sys_Req"},
        {Qt::Key_Clear, "Clear"},
        {Qt::Key_Home, "Home"},
        {Qt::Key_End, "End"},
        {Qt::Key_Left, "Left"},
        {Qt::Key_Up, "Up"},
        {Qt::Key_Right, "Right"},
        {Qt::Key_Down, "Down"},
        {Qt::Key_PageUp, "Page_Up"},
        {Qt::Key_PageDown, "Page_Down"},
        {Qt::Key_CapsLock, "Caps_Lock"},
        {Qt::Key_NumLock, "Num_Lock"},
        {Qt::Key_ScrollLock, "Scroll_Lock"},
        {Qt::Key_Menu, "Menu"},
        {Qt::Key_Help, "Help"},
        {Qt::Key_VolumeDown, "XF86AudioLowerVolume"},
        {Qt::Key_VolumeMute, "XF86AudioMute"},
        {Qt::Key_VolumeUp, "XF86AudioRaiseVolume"},
        {Qt::Key_MicMute, "XF86AudioMicMute"},
        {Qt::Key_MediaPlay, "XF86AudioPlay"},
        {Qt::Key_MediaPause, "XF86AudioPause"},
        {Qt::Key_MediaStop, "XF86AudioStop"},
        {Qt::Key_MediaPrevious, "XF86AudioPrev"},
        {Qt::Key_MediaNext, "XF86AudioNext"},
        {Qt::Key_MediaRecord, "XF86AudioRecord"},
    };
    return names;
}

// Keys of the number pad, which Qt marks with the keypad modifier.
const QHash<int, QString>& keypad_names()
{
    // Looked up before key_names(), so the pad's plus becomes KP_Add and not plus. Pad keys
    // missing here, such as Home, fall through to their general names.
    static const QHash<int, QString> names{
        {Qt::Key_Asterisk, "KP_Multiply"}, {Qt::Key_Plus, "KP_Add"},    {Qt::Key_Minus, "KP_Subtract"},
        {Qt::Key_Period, "KP_Decimal"},    {Qt::Key_Slash, "KP_Divide"}, {Qt::Key_Enter, "KP_Enter"},
        {Qt::Key_Equal, "KP_Equal"},
    };
    return names;
}

QString key_name(Qt::Key key, bool keypad)
{
    // Qt's codes for digits and letters equal their character codes, so the code converts
    // directly: 5 on the pad gives KP_5.
    if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9)
        return QStringLiteral("KP_%1").arg(QChar(key));
    if (keypad && keypad_names().contains(key))
        return keypad_names().value(key);
    // Qt::Key_A is the capital letter, while the name is "a"; Shift is reported separately as a
    // modifier.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return QChar(key).toLower();
    // The function keys have consecutive codes: for F5 the difference is 4, plus 1 gives 5.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    // A key missing from the table yields an empty string, which portal_trigger() reports as a
    // failure.
    return key_names().value(key);
}

bool is_modifier(Qt::Key key)
{
    return key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Shift || key == Qt::Key_Meta
           || key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

}  // namespace

Outcome<QString> portal_trigger(const QKeySequence& sequence)
{
    const QString shown = sequence.toString(QKeySequence::PortableText);
    if (sequence.isEmpty())
        return Failure::error(QStringLiteral("No shortcut was given."));
    if (sequence.count() > 1)
        return Failure::error(
            QStringLiteral("The shortcut %1 has several steps; the desktop takes one key with modifiers.").arg(shown));
    // Valid only after the checks above have left exactly one combination.
    const QKeyCombination combination = sequence[0];
    const Qt::Key key = combination.key();
    if (is_modifier(key) || key == Qt::Key_unknown)
        return Failure::error(QStringLiteral("The shortcut %1 has no key besides its modifiers.").arg(shown));
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    const QString name = key_name(key, modifiers.testFlag(Qt::KeypadModifier));
    // AltGr as a modifier has no counterpart among the four names below, and leaving it out would
    // propose a different shortcut. The keypad modifier needs no part of its own because the key
    // name already carries it.
    if (name.isEmpty() || modifiers.testFlag(Qt::GroupSwitchModifier))
        return Failure::error(QStringLiteral("The shortcut %1 cannot be offered to the desktop.").arg(shown));
    QStringList parts;
    if (modifiers.testFlag(Qt::ControlModifier))
        parts << QStringLiteral("CTRL");
    if (modifiers.testFlag(Qt::AltModifier))
        parts << QStringLiteral("ALT");
    if (modifiers.testFlag(Qt::ShiftModifier))
        parts << QStringLiteral("SHIFT");
    // On Linux Qt's Meta is the Super or Windows key, which the trigger format calls LOGO.
    if (modifiers.testFlag(Qt::MetaModifier))
        parts << QStringLiteral("LOGO");
    // The key comes last: Ctrl+Shift+F5 gives CTRL+SHIFT+F5. The plus key is spelled out, so '+'
    // appears only as the separator.
    parts << name;
    return parts.join(QLatin1Char('+'));
}

}  // namespace ambrel
