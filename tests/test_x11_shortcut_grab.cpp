// The global shortcut against a private X server: keys pressed with XTest on another
// connection, as any application's keyboard would, reach the grab whatever has the
// focus; another client's grab of the same combination is reported, not fatal.
#include "desktop/x11_error_trap.h"
#include "desktop/x11_shortcut_grab.h"
#include "support/private_x_server.h"
#include "support/scoped_env.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace ambrel;
using namespace ambrel::test;

using Keys = std::vector<KeySym>;
// Lets QVariant, and so the test tables, carry a list of keysyms. The macro specializes a Qt
// template and has to stand outside any namespace.
Q_DECLARE_METATYPE(Keys)

namespace {

const QString TAKEN = QStringLiteral("This shortcut is taken by another application");

}  // namespace

// One X server serves the whole run, with two connections beside the grab's own: keyboard_
// produces key events and lock states, other_ plays the rival application. Key and lock state live
// in the server, so whatever a test leaves pressed or locked would reach the next one.
class X11ShortcutGrabTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A skip here skips the whole class, so a machine without Xvfb reports no failure.
        if (!PrivateXServer::installed())
            QSKIP("Xvfb is not installed (apt-get install xvfb)");
        const QString why_not = server_.start();
        QVERIFY2(why_not.isEmpty(), qPrintable(why_not));
        keyboard_ = XOpenDisplay(server_.display().constData());
        QVERIFY(keyboard_ != nullptr);
        other_ = XOpenDisplay(server_.display().constData());
        QVERIFY(other_ != nullptr);
    }

    void cleanupTestCase()
    {
        // This also runs after initTestCase() skipped or failed, when the pointers may still be
        // null. The connections close before the server stops, because Xlib by default ends the
        // process when it finds a connection broken.
        if (keyboard_ != nullptr)
            XCloseDisplay(keyboard_);
        if (other_ != nullptr)
            XCloseDisplay(other_);
        server_.stop();
    }

    // A case that failed half-way leaves no key down and no modifier locked.
    void cleanup()
    {
        // press() has no check that could leave it early and lets go of its own keys, so only keys
        // held directly through key() can stay down. A test that holds a further key that way must
        // add it to this list.
        for (const KeySym keysym : {XK_Control_L, XK_Control_R, XK_Alt_L, XK_Shift_L, XK_Super_L, XK_space, XK_F6, XK_F9})
            key(keysym, false);
        lock_modifiers(0);
    }

    // The exact combination activates, whatever the lock keys; others do not. Each row
    // presses its keys and then the combination itself: what the grab saw of the first
    // has reached it once the second arrives.
    void activates_on_its_combination_data()
    {
        // `combination` spells `sequence` as keysyms, `pressed` is what the row tries out, and
        // `activations` counts what `pressed` alone must cause.
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<Keys>("combination");
        QTest::addColumn<Keys>("pressed");
        QTest::addColumn<QString>("locked");
        QTest::addColumn<int>("activations");

        const Keys ctrl_alt_space{XK_Control_L, XK_Alt_L, XK_space};
        QTest::newRow("Ctrl+Alt+Space") << "Ctrl+Alt+Space" << ctrl_alt_space << ctrl_alt_space << "" << 1;
        QTest::newRow("Caps Lock on") << "Ctrl+Alt+Space" << ctrl_alt_space << ctrl_alt_space << "Caps_Lock" << 1;
        QTest::newRow("Num Lock on") << "Ctrl+Alt+Space" << ctrl_alt_space << ctrl_alt_space << "Num_Lock" << 1;
        // Either Control key sets the same modifier bit, and a grab is matched by modifier, not by
        // which key set it.
        QTest::newRow("right-hand modifiers") << "Ctrl+Alt+Space" << ctrl_alt_space << Keys{XK_Control_R, XK_Alt_L, XK_space}
                                              << "" << 1;
        QTest::newRow("a modifier short") << "Ctrl+Alt+Space" << ctrl_alt_space << Keys{XK_Alt_L, XK_space} << "" << 0;
        QTest::newRow("a modifier more") << "Ctrl+Alt+Space" << ctrl_alt_space
                                         << Keys{XK_Control_L, XK_Alt_L, XK_Shift_L, XK_space} << "" << 0;
        QTest::newRow("another key") << "Ctrl+Alt+Space" << ctrl_alt_space << Keys{XK_Control_L, XK_Alt_L, XK_Return} << "" << 0;
        QTest::newRow("F-key alone") << "F8" << Keys{XK_F8} << Keys{XK_F8} << "" << 1;
        QTest::newRow("Meta and a letter") << "Meta+Shift+K" << Keys{XK_Super_L, XK_Shift_L, XK_k}
                                           << Keys{XK_Super_L, XK_Shift_L, XK_k} << "" << 1;
        QTest::newRow("a digit") << "Ctrl+5" << Keys{XK_Control_L, XK_5} << Keys{XK_Control_L, XK_5} << "" << 1;
        QTest::newRow("a named key") << "Shift+Pause" << Keys{XK_Shift_L, XK_Pause} << Keys{XK_Shift_L, XK_Pause} << "" << 1;
    }

    void activates_on_its_combination()
    {
        QFETCH(QString, sequence);
        QFETCH(Keys, combination);
        QFETCH(Keys, pressed);
        QFETCH(QString, locked);
        QFETCH(int, activations);

        X11ShortcutGrab grab;
        const Outcome<bool> taken = grab.grab(QKeySequence(sequence));
        QVERIFY2(taken, qPrintable(taken.error()));
        QCOMPARE(grab.sequence(), QKeySequence(sequence));
        // Both spies exist before a key is pressed, so their counts cover everything this row
        // sends.
        QSignalSpy activated(&grab, &X11ShortcutGrab::activated);
        QSignalSpy deactivated(&grab, &X11ShortcutGrab::deactivated);

        const unsigned lock = locked.isEmpty() ? 0 : modifier_of(locked);
        // A lock name that maps to no modifier would turn the row into a plain repeat of the first
        // one, so it fails instead.
        if (!locked.isEmpty())
            QVERIFY(lock != 0);
        // The lock is switched on after the grab was made, so the grab must already cover this
        // lock state.
        lock_modifiers(lock);
        press(pressed);
        press(combination);
        lock_modifiers(0);

        // The extra one comes from pressing the combination itself. For "a modifier short" the
        // total must be 0 + 1 = 1; a wrong activation by the first keys would make it 2. The final
        // release is the last event, so once it has been counted the activations can be compared
        // without waiting.
        QTRY_COMPARE(deactivated.size(), activations + 1);
        QCOMPARE(activated.size(), activations + 1);
    }

    // Held down with the keyboard repeating it: one activation, one deactivation,
    // whichever key is let go first.
    void holding_the_key_gives_one_activation_data()
    {
        QTest::addColumn<bool>("key_released_last");
        QTest::newRow("modifiers let go first") << true;
        QTest::newRow("key let go first") << false;
    }

    void holding_the_key_gives_one_activation()
    {
        QFETCH(bool, key_released_last);
        set_fast_repeat();
        // Without repeats this test would pass and prove nothing, so the server is asked first.
        // The probe uses F9, a key outside the combination, and its grab is gone before the one
        // under test is made. A count of 1 is the press alone.
        const int repeats = repeats_while_holding(XK_F9);
        if (repeats < 2)
            QSKIP("the X server does not repeat keys pressed through XTest");

        X11ShortcutGrab grab;
        const Outcome<bool> taken = grab.grab(QKeySequence(QStringLiteral("Ctrl+Alt+Space")));
        QVERIFY2(taken, qPrintable(taken.error()));
        QSignalSpy activated(&grab, &X11ShortcutGrab::activated);
        QSignalSpy deactivated(&grab, &X11ShortcutGrab::deactivated);

        key(XK_Control_L, true);
        key(XK_Alt_L, true);
        key(XK_space, true);
        QVERIFY(activated.wait(5000));
        // By default X reports each repeat as a release followed by a press. Such a release must
        // not end the hold, so no deactivation may arrive in this time.
        QTest::qWait(HOLD_MS);
        QCOMPARE(deactivated.size(), 0);
        // With the modifiers already up, the release of Space no longer carries Ctrl and Alt. It
        // must be recognised as the end of the press all the same.
        if (key_released_last) {
            key(XK_Alt_L, false);
            key(XK_Control_L, false);
            key(XK_space, false);
        } else {
            key(XK_space, false);
            key(XK_Alt_L, false);
            key(XK_Control_L, false);
        }
        QVERIFY(deactivated.wait(5000));
        // Anything still on its way arrives before this second press does.
        press({XK_Control_L, XK_Alt_L, XK_space});
        // One from the hold and one from the second press; a repeat taken for a fresh press would
        // raise the count.
        QTRY_COMPARE(deactivated.size(), 2);
        QCOMPARE(activated.size(), 2);
    }

    // Another client's grab of the same combination is reported by the call; the
    // combination held before stays, and nothing of the refused one is kept.
    void a_combination_taken_elsewhere_is_reported()
    {
        const KeyCode space = XKeysymToKeycode(other_, XK_space);
        {
            // XGrabKey returns no verdict: a refusal comes back later as an X error, which Xlib's
            // default handler answers by ending the process. The trap catches it, and sync() waits
            // for the server's answer.
            X11ErrorTrap trap(other_);
            // This takes only the variant with no lock key on. The variants with Caps Lock or Num
            // Lock stay free, so the grab under test can get some of them before it is refused.
            XGrabKey(other_, space, ControlMask | Mod1Mask, DefaultRootWindow(other_), False, GrabModeAsync, GrabModeAsync);
            QCOMPARE(trap.sync(), Success);
        }
        X11ShortcutGrab grab;
        // F8 is held first so that the refusal has something it could wrongly replace; pressing it
        // below shows that it still works.
        QVERIFY(grab.grab(QKeySequence(QStringLiteral("F8"))));
        const Outcome<bool> taken = grab.grab(QKeySequence(QStringLiteral("Ctrl+Alt+Space")));
        QVERIFY(!taken);
        QCOMPARE(taken.error(), TAKEN);
        QVERIFY(grab.grabbed());
        QCOMPARE(grab.sequence(), QKeySequence(QStringLiteral("F8")));
        QSignalSpy activated(&grab, &X11ShortcutGrab::activated);
        press({XK_F8});
        QTRY_COMPARE(activated.size(), 1);

        // Another grabber in this very process is another client too.
        X11ShortcutGrab second;
        const Outcome<bool> second_taken = second.grab(QKeySequence(QStringLiteral("F8")));
        QVERIFY(!second_taken);
        QCOMPARE(second_taken.error(), TAKEN);
        // Nothing was held here before the refusal, so there is no earlier combination to keep.
        QVERIFY(!second.grabbed());

        // The lock variants taken before the refusal were given back.
        XUngrabKey(other_, space, ControlMask | Mod1Mask, DefaultRootWindow(other_));
        // A variant still held by the refused grab, such as Ctrl+Alt+Space with Caps Lock, would
        // make this attempt fail.
        QVERIFY(other_can_grab(XK_space, ControlMask | Mod1Mask | LockMask));
        QVERIFY(other_can_grab(XK_space, ControlMask | Mod1Mask | modifier_of(QStringLiteral("Num_Lock"))));
    }

    // Given back, the combination can be taken by another client, and is no longer
    // reported here.
    void letting_go_frees_the_combination_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("ungrab") << "ungrab";
        QTest::newRow("destroyed") << "destroyed";
        QTest::newRow("replaced") << "replaced";
    }

    void letting_go_frees_the_combination()
    {
        QFETCH(QString, how);
        auto grab = std::make_unique<X11ShortcutGrab>();
        QVERIFY(grab->grab(QKeySequence(QStringLiteral("Ctrl+Alt+Space"))));
        // Shows that the combination is really held; otherwise being able to take it later would
        // prove nothing.
        QVERIFY(!other_can_grab(XK_space, ControlMask | Mod1Mask));
        QSignalSpy activated(grab.get(), &X11ShortcutGrab::activated);

        if (how == "ungrab")
            grab->ungrab();
        else if (how == "destroyed")
            grab.reset();
        else
            QVERIFY(grab->grab(QKeySequence(QStringLiteral("F7"))));

        // The grab has to give back each lock variant, not just the plain one. Caps Lock has a
        // fixed mask, while the one for Num Lock depends on the keyboard mapping and is looked up.
        for (const unsigned locks : {0u, unsigned(LockMask), modifier_of(QStringLiteral("Num_Lock"))})
            QVERIFY(other_can_grab(XK_space, ControlMask | Mod1Mask | locks));
        // After "destroyed" the pointer is null, and only the check that others can take the
        // combination applies.
        if (grab) {
            QCOMPARE(grab->grabbed(), how == "replaced");
            press({XK_Control_L, XK_Alt_L, XK_space});
            // F7 is pressed after the old combination and arrives after it, so exactly one
            // activation means the old one was not reported.
            if (how == "replaced")
                press({XK_F7});
            // After "ungrab" no later key marks the end, and a comparison with 0 would succeed at
            // once, so a late activation gets 200 ms to show itself.
            QTest::qWait(how == "replaced" ? 0 : 200);
            QTRY_COMPARE(activated.size(), how == "replaced" ? 1 : 0);
        }
    }

    // A press under way when the combination is given back still ends.
    void ungrab_ends_a_press_under_way()
    {
        X11ShortcutGrab grab;
        QVERIFY(grab.grab(QKeySequence(QStringLiteral("F6"))));
        QSignalSpy activated(&grab, &X11ShortcutGrab::activated);
        QSignalSpy deactivated(&grab, &X11ShortcutGrab::deactivated);
        key(XK_F6, true);
        QVERIFY(activated.wait(5000));
        grab.ungrab();
        // Compared without waiting: the deactivation must be emitted before ungrab() returns.
        QCOMPARE(deactivated.size(), 1);
        // The real release comes after the press was already ended, and must not be reported a
        // second time.
        key(XK_F6, false);
        QTest::qWait(100);
        QCOMPARE(deactivated.size(), 1);
        QCOMPARE(activated.size(), 1);
    }

    // `error` is a fragment to be found in the message, which may also name the shortcut. The last
    // two rows fail at different steps: one key has no X counterpart, the other has one but no key
    // on this keyboard.
    void refuses_what_it_cannot_grab_data()
    {
        QTest::addColumn<QKeySequence>("sequence");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << QKeySequence() << QStringLiteral("No shortcut was given.");
        QTest::newRow("no X equivalent") << QKeySequence(Qt::CTRL | Qt::Key_Launch9)
                                         << QStringLiteral("cannot be a global shortcut");
        QTest::newRow("not on the keyboard") << QKeySequence(Qt::Key_F35) << QStringLiteral("is not on this keyboard");
    }

    void refuses_what_it_cannot_grab()
    {
        QFETCH(QKeySequence, sequence);
        QFETCH(QString, error);
        X11ShortcutGrab grab;
        const Outcome<bool> taken = grab.grab(sequence);
        QVERIFY(!taken);
        QVERIFY2(taken.error().contains(error), qPrintable(taken.error()));
        QVERIFY(!grab.grabbed());
    }

    void fails_without_a_display_data()
    {
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QString>("error");
        QTest::newRow("unset") << QByteArray()
                               << QStringLiteral("Global shortcuts need an X11 display, and DISPLAY is not set.");
        QTest::newRow("unreachable") << QByteArray(":64999") << QStringLiteral("Could not connect to the X11 display :64999.");
    }

    void fails_without_a_display()
    {
        QFETCH(QByteArray, display);
        QFETCH(QString, error);
        // An empty column value becomes nullopt, for a DISPLAY that is not set. This comes before
        // the grab is constructed, so the changed value is in place whenever the grab reads it.
        const ScopedEnv env("DISPLAY", display.isEmpty() ? std::nullopt : std::optional(display));
        X11ShortcutGrab grab;
        const Outcome<bool> taken = grab.grab(QKeySequence(QStringLiteral("Ctrl+Alt+Space")));
        QVERIFY(!taken);
        QCOMPARE(taken.error(), error);
        QVERIFY(!grab.grabbed());
    }

private:
    // Long enough for several repeats at the rate set_fast_repeat() sets.
    static constexpr int HOLD_MS = 400;

    PrivateXServer server_;
    Display* keyboard_ = nullptr;
    Display* other_ = nullptr;

    // Sends one key change as if from a real keyboard. XSync returns only once the server has
    // handled it, which keeps it in order with requests made on the other connections afterwards.
    void key(KeySym keysym, bool down)
    {
        XTestFakeKeyEvent(keyboard_, XKeysymToKeycode(keyboard_, keysym), down ? True : False, CurrentTime);
        XSync(keyboard_, False);
    }

    // Presses the keys in order, lets them go in reverse.
    void press(const Keys& keys)
    {
        // Modifiers must come first in the list, because X matches a grab against the modifiers
        // already down when the key is pressed.
        for (const KeySym keysym : keys)
            key(keysym, true);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            key(*it, false);
    }

    // Returns the mask that the current keyboard mapping gives to the named key, or 0 if it drives
    // no modifier.
    unsigned modifier_of(const QString& name)
    {
        return XkbKeysymToModifiers(keyboard_, XStringToKeysym(qPrintable(name)));
    }

    void lock_modifiers(unsigned mask)
    {
        // 0xff covers all eight core modifiers: those in `mask` are locked and the others
        // unlocked, so a mask of 0 clears every lock.
        XkbLockModifiers(keyboard_, XkbUseCoreKbd, 0xff, mask);
        XSync(keyboard_, False);
    }

    // Asks by trying: takes the combination on other_, notes whether the server refused, and gives
    // it back at once. `modifiers` is matched exactly, so a call tells about one lock variant
    // only.
    bool other_can_grab(KeySym keysym, unsigned modifiers)
    {
        const KeyCode keycode = XKeysymToKeycode(other_, keysym);
        X11ErrorTrap trap(other_);
        XGrabKey(other_, keycode, modifiers, DefaultRootWindow(other_), False, GrabModeAsync, GrabModeAsync);
        const bool granted = trap.sync() == Success;
        XUngrabKey(other_, keycode, modifiers, DefaultRootWindow(other_));
        // Waits until the server has handled the release, so that a grab made next on another
        // connection does not collide with this trial.
        trap.sync();
        return granted;
    }

    void set_fast_repeat()
    {
        XAutoRepeatOn(keyboard_);
        // Repeats start after 50 ms and then come every 20 ms, so a hold of 400 ms has room for
        // about (400 - 50) / 20 = 17 of them.
        XkbSetAutoRepeatRate(keyboard_, XkbUseCoreKbd, 50, 20);
        XSync(keyboard_, False);
    }

    // How many presses a client sees while the key is held, the repeats included.
    int repeats_while_holding(KeySym keysym)
    {
        // Detectable repeat is a setting of one connection, so a separate one keeps it away from
        // keyboard_ and other_.
        Display* probe = XOpenDisplay(server_.display().constData());
        const KeyCode keycode = XKeysymToKeycode(probe, keysym);
        Bool detectable = False;
        // With this on, a held key sends presses without releases in between. Only presses are
        // counted below, so the result holds whether or not the server supports it, and
        // `detectable` is not read.
        XkbSetDetectableAutoRepeat(probe, True, &detectable);
        // AnyModifier makes the count independent of lock keys, and a grab on the root window
        // receives the key without having the focus.
        XGrabKey(probe, keycode, AnyModifier, DefaultRootWindow(probe), False, GrabModeAsync, GrabModeAsync);
        // The grab must be in place before the key goes down on the other connection, or the first
        // press would be missed.
        XSync(probe, False);
        key(keysym, true);
        QTest::qWait(HOLD_MS);
        key(keysym, false);
        // Brings the events still under way into the local queue, so that the loop can count them
        // without waiting.
        XSync(probe, False);
        int presses = 0;
        while (XPending(probe) > 0) {
            XEvent event;
            XNextEvent(probe, &event);
            presses += event.type == KeyPress ? 1 : 0;
        }
        XCloseDisplay(probe);
        return presses;
    }
};

// Provides the event loop that signals and timed waits need, without a GUI platform that would
// itself look for a display.
QTEST_GUILESS_MAIN(X11ShortcutGrabTest)
#include "test_x11_shortcut_grab.moc"
