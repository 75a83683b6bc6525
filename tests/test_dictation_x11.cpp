// Dictation end to end on a private X server: a text field of the tests' own has the
// focus, the test presses the dictation key there, the scripted microphone speaks,
// and the field must hold the transcript exactly. The window itself runs offscreen;
// only the key and the typing go through the X server, as they would on a desktop.
#include "dictation/x11_dictation_keys.h"
#include "dictation/x11_text_inserter.h"
#include "services/whisper_model_manager.h"
#include "stores/settings_store.h"
#include "support/private_x_server.h"
#include "support/standin_script.h"
#include "support/test_paths.h"
#include "support/x11_text_field.h"
#include "support/window_fixture.h"
#include "ui/components/settings_panel.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace ambrel;
using namespace ambrel::test;

namespace {

// Handed to Fixture as the function itself, so no desktop object exists before the window is set
// up. A call returns a new pair that its caller owns.
DictationDesktop x11_desktop()
{
    return {std::make_unique<X11DictationKeys>(), std::make_unique<X11TextInserter>()};
}

}  // namespace

class DictationX11Test : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A skip here skips the test functions as well, but cleanupTestCase still runs, with
        // display_ still null.
        if (!PrivateXServer::installed())
            QSKIP("Xvfb is not installed (apt-get install xvfb)");
        const QString why_not = server_.start();
        QVERIFY2(why_not.isEmpty(), qPrintable(why_not));
        // This is the tests' own connection, used to press keys, move the focus and read the
        // field. It needs the name of a running server, so it comes after start().
        display_ = XOpenDisplay(server_.display().constData());
        QVERIFY(display_ != nullptr);
        const QString field_failed = field_.start(server_.display());
        QVERIFY2(field_failed.isEmpty(), qPrintable(field_failed));
    }

    void cleanupTestCase()
    {
        // The connection is closed while the server still runs. Xlib ends the whole process when
        // it finds a connection broken.
        if (display_ != nullptr)
            XCloseDisplay(display_);
        server_.stop();
    }

    // All tests type into one field, and they compare its whole text, so anything left by the test
    // before would make them fail.
    void init() { field_.clear(display_); }
    // Jobs still on the global pool must end here, or they would run on into the next test.
    void cleanup() { QVERIFY(QThreadPool::globalInstance()->waitForDone(kJobTimeoutMs)); }

    void the_key_dictates_into_the_focused_field_exactly()
    {
        Fixture f({}, 0, {}, x11_desktop);
        Script script;
        // The segment starts with a space that the stored entry must not have. The text mixes
        // accents, CJK and an emoji, which takes two QChars, so it covers more than one keyboard
        // layout can type.
        script.segments = {{0, 100, QString::fromUtf8(" Grüße aus 東京, señor 🎉").toUtf8()}};
        write_model(f.home.models() + "/" + DEFAULT_MODEL_NAME, script);
        // The key is pressed only once the model can be picked, which may take a while after the
        // file is written.
        QTRY_VERIFY(f.ctx->model_manager->pick(DEFAULT_MODEL_NAME).has_value());
        // Set before the dictation and compared at the end: the text must reach the field without
        // replacing what the user had copied.
        QGuiApplication::clipboard()->setText(QStringLiteral("the user's own"));

        press_shortcut();
        QTRY_VERIFY(f.recording());
        // The stream is waited for as well as the recording state, since the next line
        // dereferences it.
        QTRY_VERIFY(f.input->stream);
        f.input->stream->feed(QByteArray(32000, '\x03'));
        press_shortcut();
        QTRY_VERIFY(!f.recording());
        // The entry is compared without a retry below, so the work must have finished by now.
        f.settle();
        QCOMPARE(f.entries().size(), 1);
        QCOMPARE(f.entries()[0].text, QString::fromUtf8("Grüße aus 東京, señor 🎉"));
        // Typed characters travel through the X server to the field, so this comparison has to
        // retry.
        QTRY_COMPARE(field_text(), f.entries()[0].text);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("the user's own"));
    }

    // Forced onto X11 in a Wayland session, the focus on no X window (a Wayland one):
    // typing would reach nothing, so the text goes to the clipboard, and says so.
    void in_a_wayland_session_without_an_x_focus_the_text_is_copied_data()
    {
        QTest::addColumn<bool>("wayland_session");
        QTest::addColumn<bool>("x_focus");
        QTest::addColumn<bool>("copied");
        QTest::newRow("Wayland, no X focus") << true << false << true;
        QTest::newRow("Wayland, an X window focused") << true << true << false;
        // Outside a Wayland session a missing focus does not lead to the clipboard: insert still
        // succeeds and the user's text stays there.
        QTest::newRow("X11, no focus") << false << false << false;
    }
    void in_a_wayland_session_without_an_x_focus_the_text_is_copied()
    {
        QFETCH(bool, wayland_session);
        QFETCH(bool, x_focus);
        QFETCH(bool, copied);
        QGuiApplication::clipboard()->setText(QStringLiteral("the user's own"));
        Window field = None;
        int revert = 0;
        XGetInputFocus(display_, &field, &revert);
        // A failed check returns from the function at once. The guard still gives the field its
        // focus back, without which the tests after it would type to nothing.
        const auto refocus = qScopeGuard([this, field] {
            XSetInputFocus(display_, field, RevertToParent, CurrentTime);
            XSync(display_, False);
        });
        if (!x_focus) {
            // XSync waits until the server has handled the request, so a query over another
            // connection sees the focus gone.
            XSetInputFocus(display_, None, RevertToNone, CurrentTime);
            XSync(display_, False);
        }
        X11TextInserter inserter(wayland_session);
        // The target is asked for before inserting and then passed on. With no focus it is empty,
        // and insert has to cope with that.
        const std::optional<quint64> window = inserter.focused_window();
        QCOMPARE(window.has_value(), x_focus);
        const Outcome<TextInserter::Inserted> inserted = inserter.insert(QStringLiteral("hello"), window);
        QVERIFY2(inserted, qPrintable(inserted.error()));
        QCOMPARE(*inserted == TextInserter::Inserted::Copied, copied);
        QCOMPARE(QGuiApplication::clipboard()->text(), copied ? QStringLiteral("hello") : QStringLiteral("the user's own"));
        if (x_focus)
            QTRY_COMPARE(field_text(), QStringLiteral("hello"));
    }

    // Held: one recording while the key is down, however long the key repeats; the
    // second dictation into the same field runs on after a space.
    void holding_the_key_dictates_while_it_is_down()
    {
        Fixture f(R"("dictation_mode": "hold")", 0, {DEFAULT_MODEL_NAME}, x11_desktop);
        // The field is not cleared between the rounds, and entries add up: one after round 0, two
        // after round 1.
        for (int round = 0; round < 2; ++round) {
            key(XK_Control_L, true);
            key(XK_Alt_L, true);
            key(XK_space, true);
            QTRY_VERIFY(f.recording());
            QTRY_VERIFY(f.input->stream);
            f.input->stream->feed(QByteArray(32000, '\x03'));
            QTest::qWait(300);
            QVERIFY(f.recording());
            // The space bar goes up first, while both modifiers are still down, the reverse of the
            // order in which they were pressed.
            key(XK_space, false);
            key(XK_Alt_L, false);
            key(XK_Control_L, false);
            QTRY_VERIFY(!f.recording());
            f.settle();
            QTRY_COMPARE(f.entries().size(), round + 1);
        }
        QTRY_COMPARE(field_text(), QStringLiteral("Hello there Hello there"));
    }

    void a_key_another_application_holds_is_said_in_the_settings()
    {
        const KeyCode space = XKeysymToKeycode(display_, XK_space);
        // X lets only one client grab a given key with given modifiers. The grab is therefore in
        // place before the Fixture exists, so that the window's own attempt is the one refused.
        XGrabKey(display_, space, ControlMask | Mod1Mask, DefaultRootWindow(display_), True, GrabModeAsync,
                 GrabModeAsync);
        XSync(display_, False);
        Fixture f({}, 0, {DEFAULT_MODEL_NAME}, x11_desktop);
        auto* note = f.child<QLabel>("dictation_shortcut_note");
        QTRY_COMPARE(note->text(), QStringLiteral("This shortcut is taken by another application"));
        // isHidden asks about the label alone, so the answer does not depend on the settings being
        // open.
        QVERIFY(!note->isHidden());
        // Another key is free.
        f.ctx->settings_store->set_dictation_shortcut(QStringLiteral("Ctrl+Alt+F9"));
        QTRY_VERIFY(note->isHidden());
        XUngrabKey(display_, space, ControlMask | Mod1Mask, DefaultRootWindow(display_));
        XSync(display_, False);
    }

private:
    PrivateXServer server_;
    // Null until initTestCase has connected, and closed by cleanupTestCase.
    Display* display_ = nullptr;
    X11TextField field_;

    void key(KeySym keysym, bool down) { x11_key(display_, keysym, down); }
    // One full press of Ctrl+Alt+Space. The modifiers go down before the space bar and up after
    // it, since a grab matches only with both held.
    void press_shortcut()
    {
        key(XK_Control_L, true);
        key(XK_Alt_L, true);
        x11_tap(display_, XK_space);
        key(XK_Alt_L, false);
        key(XK_Control_L, false);
    }

    QString field_text() { return field_.text(display_); }
};

QTEST_MAIN(DictationX11Test)
#include "test_dictation_x11.moc"
