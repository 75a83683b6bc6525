// The typer against a private X server: a text field of the tests' own has the focus,
// the typer types into it, and the field's text must be the input, character for
// character, with the keyboard map as it was before.
#include "desktop/x11_text_typer.h"
#include "support/private_x_server.h"
#include "support/scoped_env.h"
#include "support/test_paths.h"
#include "support/x11_text_field.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QtTest>
#include <memory>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace ambrel;
using namespace ambrel::test;

namespace {

// The whole core keyboard map, for comparing before and after.
std::vector<KeySym> keyboard_map(Display* display)
{
    int min_keycode = 0;
    int max_keycode = 0;
    XDisplayKeycodes(display, &min_keycode, &max_keycode);
    int per_keycode = 0;
    // The result is one flat array with per_keycode entries for each key code, lowest key code
    // first. With key codes 8 to 255 and 7 symbols each, that is 248 * 7 = 1736 entries. The
    // caller owns it and must release it with XFree, so the symbols are copied into the vector
    // first.
    KeySym* syms = XGetKeyboardMapping(display, KeyCode(min_keycode), max_keycode - min_keycode + 1, &per_keycode);
    std::vector<KeySym> map(syms, syms + (max_keycode - min_keycode + 1) * per_keycode);
    XFree(syms);
    return map;
}

// Key codes with no symbol at any level, in ascending order. A key with even one symbol counts as
// used.
std::vector<KeyCode> free_keycodes(Display* display)
{
    int min_keycode = 0;
    int max_keycode = 0;
    XDisplayKeycodes(display, &min_keycode, &max_keycode);
    int per_keycode = 0;
    KeySym* syms = XGetKeyboardMapping(display, KeyCode(min_keycode), max_keycode - min_keycode + 1, &per_keycode);
    std::vector<KeyCode> free;
    for (int code = min_keycode; code <= max_keycode; ++code) {
        // The row of a key code starts at its distance from min_keycode, not at the code itself:
        // with a minimum of 8 and 7 symbols per key, code 10 starts at entry 14.
        const KeySym* first = syms + (code - min_keycode) * per_keycode;
        if (std::all_of(first, first + per_keycode, [](KeySym sym) { return sym == NoSymbol; }))
            free.push_back(KeyCode(code));
    }
    XFree(syms);
    return free;
}

// Gives the key code a single symbol in place of its whole row. Passing NoSymbol empties the key,
// so free_keycodes() finds it again.
void map_keycode(Display* display, KeyCode keycode, KeySym keysym)
{
    XChangeKeyboardMapping(display, keycode, 1, &keysym, 1);
    // Waits until the server has handled the change, so that clients on other connections find the
    // new map from here on.
    XSync(display, False);
}

bool caps_locked(Display* display)
{
    XkbStateRec state{};
    XkbGetState(display, XkbUseCoreKbd, &state);
    // Looks at the locked modifiers only; a modifier that is merely held down does not count.
    return (state.locked_mods & LockMask) != 0;
}

void set_caps_lock(Display* display, bool locked)
{
    // The first LockMask names the modifiers to change and the second value their new state, so
    // other locks such as Num Lock stay as they are.
    XkbLockModifiers(display, XkbUseCoreKbd, LockMask, locked ? LockMask : 0);
    XSync(display, False);
}

}  // namespace

// All cases share one server, one connection and one field, so each case has to put back the
// keyboard map and Caps Lock for the next.
class X11TextTyperTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!PrivateXServer::installed())
            QSKIP("Xvfb is not installed (apt-get install xvfb)");
        const QString why_not = server_.start();
        QVERIFY2(why_not.isEmpty(), qPrintable(why_not));
        display_ = XOpenDisplay(server_.display().constData());
        QVERIFY(display_ != nullptr);

        const QString field_failed = field_.start(server_.display());
        QVERIFY2(field_failed.isEmpty(), qPrintable(field_failed));
        // Taken before any case changes the map, as the reference that the cases compare with at
        // their end.
        original_map_ = keyboard_map(display_);
    }

    void cleanupTestCase()
    {
        // Null if initTestCase() skipped or failed before connecting. The connection is closed
        // while the server still runs, since Xlib by default ends the process when it loses its
        // server.
        if (display_ != nullptr)
            XCloseDisplay(display_);
        server_.stop();
    }

    // QtTest runs this before each data row, not just once for each test function.
    void init()
    {
        // Each case starts from an empty field.
        tap(XK_F11);
    }

    // Characters on the layout and characters it lacks, typed exactly, also with Caps
    // Lock on; the keys given characters are emptied again and Caps Lock is as before.
    void types_the_text_exactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("caps_lock");
        // 0: every free key code; else only this many are left free.
        QTest::addColumn<int>("free");

        QTest::newRow("ASCII") << QStringLiteral("Hello, World! 42 ~`@#$%^&*()_+-=[]{}|\\;:'\",.<>/?") << false << 0;
        QTest::newRow("accents") << QStringLiteral("é ü ß ñ Å") << false << 0;
        QTest::newRow("CJK") << QStringLiteral("日本語") << false << 0;
        QTest::newRow("emoji, a surrogate pair") << QStringLiteral("🎉") << false << 0;
        QTest::newRow("mixed") << QStringLiteral("Café 日本 🎉 ok, Ünïcödé") << false << 0;
        QTest::newRow("newline and tab") << QStringLiteral("first line\nsecond\tline\n") << false << 0;
        QTest::newRow("leading space") << QStringLiteral(" starts with a space") << false << 0;
        QTest::newRow("Caps Lock on") << QStringLiteral("Mixed Case é Å 日") << true << 0;
        // Six different characters followed by two repeats, with two key codes to share between
        // them.
        QTest::newRow("more characters than free key codes")
            << QStringLiteral("日本語🎉éü日🎉") << false << 2;
        QTest::newRow("no free key code, none needed") << QStringLiteral("plain Text") << false << -1;
    }

    void types_the_text_exactly()
    {
        QFETCH(QString, text);
        QFETCH(bool, caps_lock);
        QFETCH(int, free);

        // Key codes taken here, to leave the typer only `free` of them.
        std::vector<KeyCode> taken = free_keycodes(display_);
        // Spares the first `free` key codes from being taken. With 10 free key codes, 2 leaves 8
        // in the list, while -1 is raised to 0 and leaves all 10. A value of 0 would also leave
        // all 10, which is why it is handled separately below.
        taken.erase(taken.begin(), taken.begin() + std::max(0, std::min<int>(free, taken.size())));
        if (free == 0)
            taken.clear();
        // Any symbol makes a key code count as used; F13 produces no character.
        for (const KeyCode keycode : taken)
            map_keycode(display_, keycode, XK_F13);
        // The field reads the map once for each change: it has caught up when it answers.
        QCOMPARE(field_text(), QString());
        // Read after the fillers are in place, so that the comparison with `after` shows only what
        // the typer left changed.
        const std::vector<KeySym> before = keyboard_map(display_);
        set_caps_lock(display_, caps_lock);

        X11TextTyper typer;
        const Outcome<bool> typed = typer.type(text);

        // Read before the reset on the next line, which would hide a change made by the typer.
        const bool caps_after = caps_locked(display_);
        set_caps_lock(display_, false);
        const std::vector<KeySym> after = keyboard_map(display_);
        for (const KeyCode keycode : taken)
            map_keycode(display_, keycode, NoSymbol);
        // The checks come after the clean-up because a failing QVERIFY2 or QCOMPARE returns at
        // once, and would leave the fillers and Caps Lock to the next case.
        QVERIFY2(typed, qPrintable(typed.error()));
        QCOMPARE(field_text(), text);
        QVERIFY(after == before);
        QCOMPARE(caps_after, caps_lock);
        QVERIFY(keyboard_map(display_) == original_map_);
    }

    // Refused before any key is pressed: nothing reaches the field.
    void refuses_what_it_cannot_type_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("take_free_keycodes");
        QTest::addColumn<QString>("error");

        QTest::newRow("control character") << QStringLiteral("bell\a") << false
                                           << QStringLiteral("The text holds the control character U+0007, which cannot be typed.");
        // 0xd83c is the first half of a pair such as the one for 🎉. The valid "ab" before it must
        // not reach the field either.
        QTest::newRow("lone surrogate") << (QStringLiteral("ab") + QChar(0xd83c)) << false
                                        << QStringLiteral("The text holds half of a surrogate pair, which cannot be typed.");
        QTest::newRow("no free key code") << QStringLiteral("abc 日本") << true
                                          << QStringLiteral("The keyboard has no free key code to type \"日\" with.");
    }

    void refuses_what_it_cannot_type()
    {
        QFETCH(QString, text);
        QFETCH(bool, take_free_keycodes);
        QFETCH(QString, error);

        const std::vector<KeyCode> taken = take_free_keycodes ? free_keycodes(display_) : std::vector<KeyCode>();
        for (const KeyCode keycode : taken)
            map_keycode(display_, keycode, XK_F13);
        X11TextTyper typer;
        const Outcome<bool> typed = typer.type(text);
        for (const KeyCode keycode : taken)
            map_keycode(display_, keycode, NoSymbol);

        // Checked once the fillers are gone, since a failed check returns from the function.
        QVERIFY(!typed);
        QCOMPARE(typed.error(), error);
        QCOMPARE(field_text(), QString());
        QVERIFY(keyboard_map(display_) == original_map_);
    }

    void fails_without_a_display_data()
    {
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QString>("error");
        QTest::newRow("unset") << QByteArray()
                               << QStringLiteral("Typing into other applications needs an X11 display, and DISPLAY is not set.");
        QTest::newRow("unreachable") << QByteArray(":64999")
                                     << QStringLiteral("Could not connect to the X11 display :64999.");
    }

    void fails_without_a_display()
    {
        QFETCH(QByteArray, display);
        QFETCH(QString, error);
        // An empty row value becomes nullopt, for the unset case. The object needs a name: a
        // temporary would be destroyed at the end of this statement, before the typer runs.
        const ScopedEnv env("DISPLAY", display.isEmpty() ? std::nullopt : std::optional(display));
        X11TextTyper typer;
        const Outcome<bool> typed = typer.type(QStringLiteral("text"));
        QVERIFY(!typed);
        QCOMPARE(typed.error(), error);
    }

private:
    PrivateXServer server_;
    Display* display_ = nullptr;
    X11TextField field_;
    std::vector<KeySym> original_map_;

    void tap(KeySym keysym) { x11_tap(display_, keysym); }
    QString field_text() { return field_.text(display_); }
};

// Starts without a QGuiApplication, so Qt itself needs no display; the X11 work goes through Xlib.
QTEST_GUILESS_MAIN(X11TextTyperTest)
#include "test_x11_text_typer.moc"
