// The dictation shortcut against a fake desktop portal on a private session bus:
// the test starts its own dbus-daemon before anything connects to a bus, so
// neither the user's session bus nor a real portal is ever reached.
#include "portal/portal_global_shortcut.h"
#include "support/fake_portal.h"
#include "support/private_session_bus.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QtTest>
#include <memory>
#include <optional>

using ambrel::Outcome;
using ambrel::PortalGlobalShortcut;
using ambrel::test::FakePortal;
using ambrel::test::FakePortalScript;

namespace {

// Why the private bus is not there; empty while it runs.
QString bus_missing;
QString bus_address;

// A shortcut and the end of its bind, however many binds it has run.
struct Binding {
    PortalGlobalShortcut shortcut;
    std::optional<Outcome<QString>> result;
    int activated = 0;
    int deactivated = 0;
    int closed = 0;

    Binding()
    {
        QObject::connect(&shortcut, &PortalGlobalShortcut::bound, &shortcut,
                         [this](const Outcome<QString>& outcome) { result = outcome; });
        QObject::connect(&shortcut, &PortalGlobalShortcut::activated, &shortcut, [this] { ++activated; });
        QObject::connect(&shortcut, &PortalGlobalShortcut::deactivated, &shortcut, [this] { ++deactivated; });
        QObject::connect(&shortcut, &PortalGlobalShortcut::closed, &shortcut, [this] { ++closed; });
    }

    // Binds and spins the event loop until the bind has ended.
    bool bind(const QKeySequence& preferred, const QString& parent_window = {})
    {
        result.reset();
        shortcut.bind(preferred, parent_window);
        return QTest::qWaitFor([this] { return result.has_value(); }, 10000);
    }
};

}  // namespace

class PortalGlobalShortcutTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        if (!bus_missing.isEmpty())
            QSKIP(qPrintable("No private session bus: " + bus_missing));
    }

    void binding_proposes_the_trigger_and_reports_the_chosen_one_data()
    {
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<QString>("preferred_trigger");  // empty: none proposed
        QTest::newRow("proposed") << "Ctrl+Alt+Space" << "CTRL+ALT+space";
        QTest::newRow("none: the user picks one") << "" << "";
    }
    void binding_proposes_the_trigger_and_reports_the_chosen_one()
    {
        QFETCH(QString, sequence);
        QFETCH(QString, preferred_trigger);
        FakePortal portal;
        QCOMPARE(portal.start(bus_address, {}), QString());
        Binding binding;
        const Outcome<uint> version = binding.shortcut.available();
        QVERIFY2(version, qPrintable(version.error()));
        QCOMPARE(*version, 2u);

        QVERIFY(binding.bind(QKeySequence::fromString(sequence, QKeySequence::PortableText), "wayland:abc"));
        QVERIFY2(*binding.result, qPrintable(binding.result->error()));
        QCOMPARE(binding.result->value(), FakePortal::described(preferred_trigger));
        QVERIFY(binding.shortcut.is_bound());
        const auto log = portal.log();
        QCOMPARE(log.sessions.size(), 1);
        QCOMPARE(log.parent_window, QString("wayland:abc"));
        QCOMPARE(log.bound_shortcuts.size(), 1);
        const ambrel::ShortcutEntry& sent = log.bound_shortcuts.first();
        QCOMPARE(sent.id, QString("dictation"));
        QCOMPARE(sent.properties.value("description").toString(), QString("Start or stop dictation"));
        QCOMPARE(sent.properties.contains("preferred_trigger"), !preferred_trigger.isEmpty());
        QCOMPARE(sent.properties.value("preferred_trigger").toString(), preferred_trigger);
    }

    // Presses of other sessions' shortcuts, or of another id, are not ours. The
    // portal may start after the shortcut object (the bus starts it on demand).
    void presses_of_our_shortcut_reach_the_signals()
    {
        Binding binding;
        FakePortal portal;
        QCOMPARE(portal.start(bus_address, {}), QString());
        QVERIFY(binding.bind(QKeySequence("Ctrl+Alt+Space")));
        QVERIFY(*binding.result);
        const QString ours = portal.log().sessions.value(0);
        const QString other = FakePortal::PATH + QString("/session/1_999/someone_else");
        portal.press(other, "dictation", true);
        portal.press(ours, "other-action", true);
        portal.press(other, "dictation", false);
        portal.press(ours, "dictation", true);
        QTRY_COMPARE(binding.activated, 1);
        portal.press(ours, "other-action", false);
        portal.press(ours, "dictation", false);
        QTRY_COMPARE(binding.deactivated, 1);
        QCOMPARE(binding.activated, 1);
    }

    void a_bind_the_desktop_does_not_complete_fails_data()
    {
        QTest::addColumn<uint>("create_session_response");
        QTest::addColumn<uint>("bind_response");
        QTest::addColumn<QString>("error");
        QTest::newRow("the user cancelled") << 0u << 1u << "Binding the dictation shortcut was cancelled.";
        QTest::newRow("the desktop failed")
            << 0u << 2u << "The desktop could not bind the dictation shortcut (answer 2).";
        QTest::newRow("no session") << 2u << 0u
                                    << "The desktop portal could not open a shortcuts session (answer 2).";
    }
    void a_bind_the_desktop_does_not_complete_fails()
    {
        QFETCH(uint, create_session_response);
        QFETCH(uint, bind_response);
        FakePortalScript script;
        script.create_session_response = create_session_response;
        script.bind_response = bind_response;
        FakePortal portal;
        QCOMPARE(portal.start(bus_address, script), QString());
        Binding binding;
        QVERIFY(binding.bind(QKeySequence("Ctrl+Alt+Space")));
        QVERIFY(!*binding.result);
        QVERIFY(!binding.result->aborted());
        QTEST(binding.result->error(), "error");
        QVERIFY(!binding.shortcut.is_bound());
        // A session that was opened is not left behind.
        if (create_session_response == 0)
            QTRY_COMPARE(portal.log().closed_sessions, portal.log().sessions);
    }

    void a_desktop_without_global_shortcuts_names_the_way_left_data()
    {
        QTest::addColumn<bool>("portal_runs");
        QTest::newRow("no portal") << false;
        QTest::newRow("a portal without the interface") << true;
    }
    void a_desktop_without_global_shortcuts_names_the_way_left()
    {
        QFETCH(bool, portal_runs);
        FakePortalScript script;
        script.global_shortcuts = false;
        std::unique_ptr<FakePortal> portal;
        if (portal_runs) {
            portal = std::make_unique<FakePortal>();
            QCOMPARE(portal->start(bus_address, script), QString());
        }
        const QString expected("This desktop offers no global shortcuts to applications. Bind ambrel "
                               "--toggle-dictation in the desktop's keyboard settings instead.");
        Binding binding;
        QCOMPARE(binding.shortcut.available().error(), expected);
        QVERIFY(binding.bind(QKeySequence("Ctrl+Alt+Space")));
        QVERIFY(!*binding.result);
        QCOMPARE(binding.result->error(), expected);
    }

    // The shortcut is the session's: it goes when the session goes, from either side.
    void the_session_ends_with_either_side()
    {
        auto portal = std::make_unique<FakePortal>();
        QCOMPARE(portal->start(bus_address, {}), QString());
        {
            Binding binding;
            QVERIFY(binding.bind(QKeySequence("Ctrl+Alt+Space")));
            QVERIFY(*binding.result);
        }
        QTRY_COMPARE(portal->log().closed_sessions, portal->log().sessions);

        Binding binding;
        QVERIFY(binding.bind(QKeySequence("Ctrl+Alt+Space")));
        QVERIFY(*binding.result);
        portal->close_session(portal->log().sessions.last());
        QTRY_COMPARE(binding.closed, 1);
        QVERIFY(!binding.shortcut.is_bound());

        QVERIFY(binding.bind(QKeySequence("Ctrl+Alt+Space")));
        QVERIFY(*binding.result);
        portal.reset();
        QTRY_COMPARE(binding.closed, 2);
        QVERIFY(!binding.shortcut.is_bound());
    }

    // A second bind while the first waits on the desktop ends the first as an abort.
    void a_new_bind_replaces_one_still_waiting()
    {
        FakePortal portal;
        QCOMPARE(portal.start(bus_address, {}), QString());
        Binding binding;
        QList<Outcome<QString>> ends;
        QObject::connect(&binding.shortcut, &PortalGlobalShortcut::bound, &binding.shortcut,
                         [&ends](const Outcome<QString>& outcome) { ends << outcome; });
        binding.shortcut.bind(QKeySequence("Ctrl+Alt+A"));
        binding.shortcut.bind(QKeySequence("Ctrl+Alt+B"));
        QCOMPARE(ends.size(), 1);
        QTRY_COMPARE(ends.size(), 2);
        QVERIFY(ends.at(0).aborted());
        QVERIFY2(ends.at(1), qPrintable(ends.at(1).error()));
        QCOMPARE(*ends.at(1), FakePortal::described("CTRL+ALT+b"));
    }
};

// The private bus's address is set before anything in the process connects to a
// session bus (Qt D-Bus connects on first use), so nothing reaches the user's.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ambrel::test::PrivateSessionBus bus;
    bus_missing = bus.start();
    bus_address = bus.address();
    if (bus_missing.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus_address.toUtf8());
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    PortalGlobalShortcutTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_portal_global_shortcut.moc"
