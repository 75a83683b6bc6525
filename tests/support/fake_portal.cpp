/*
 * Plays the desktop portal on a test bus, answering version queries, session creation, shortcut
 * binding and session closing from a fixed script while recording what it was sent. Incoming calls
 * reach handleMessage on the object's own thread, and _answer builds each reply, sending a
 * Response signal first for the two request-style calls. The test's thread reads the record and
 * emits signals directly, so the log and the client's name are shared under one mutex. start must
 * succeed before a client calls or a signal is sent, because it opens the named connection that
 * the other methods look up again.
 */
#include "support/fake_portal.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMutexLocker>
#include <QUuid>

namespace ambrel::test {
namespace {

const QString SHORTCUTS = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

}  // namespace

// The bus name is claimed last, so a client that sees the name finds the object already registered
// and its thread started. A failure there returns with the thread running, and the destructor
// stops it.
QString FakePortal::start(const QString& address, FakePortalScript script)
{
    script_ = script;
    register_shortcut_entry_types();
    // QtDBus keeps connections in a process-wide table by name, so a random suffix keeps two fakes
    // in one process from sharing one.
    connection_name_ = QStringLiteral("fake-portal-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    QDBusConnection bus = QDBusConnection::connectToBus(address, connection_name_);
    if (!bus.isConnected())
        return QStringLiteral("The fake portal could not connect: %1").arg(bus.lastError().message());
    // Registered before the move: the connection gives the object helpers that
    // have to move with it.
    if (!bus.registerVirtualObject(QString::fromLatin1(PATH), this, QDBusConnection::SubPath))
        return QStringLiteral("The fake portal could not register its object");
    thread_.setObjectName(QStringLiteral("fake portal"));
    thread_.start();
    moveToThread(&thread_);
    if (!bus.registerService(QString::fromLatin1(SERVICE)))
        return QStringLiteral("The fake portal could not own its name: %1").arg(bus.lastError().message());
    return {};
}

// Calls are cut off at the bus before the thread is stopped. The wait matters because destroying a
// QThread that is still running aborts the process.
FakePortal::~FakePortal()
{
    QDBusConnection bus(connection_name_);
    bus.unregisterService(QString::fromLatin1(SERVICE));
    bus.unregisterObject(QString::fromLatin1(PATH), QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(connection_name_);
    thread_.quit();
    thread_.wait();
}

// Returns a copy taken under the lock, so a test can examine it while the portal thread goes on
// recording.
FakePortalLog FakePortal::log() const
{
    const QMutexLocker lock(&mutex_);
    return log_;
}

void FakePortal::press(const QString& session, const QString& shortcut_id, bool pressed)
{
    // The lock covers only the copy of the name, not the send. The name is that of the latest
    // caller of the GlobalShortcuts interface, and the signal is addressed to it alone.
    QString client;
    {
        const QMutexLocker lock(&mutex_);
        client = client_;
    }
    QDBusMessage signal = QDBusMessage::createTargetedSignal(client, QString::fromLatin1(PATH), SHORTCUTS,
                                                             pressed ? QStringLiteral("Activated")
                                                                     : QStringLiteral("Deactivated"));
    // The argument types form the signal's D-Bus signature, `osta{sv}`. A plain string for the
    // session or an int for the third argument would change it, and a slot expecting these types
    // would not match.
    signal << QVariant::fromValue(QDBusObjectPath(session)) << shortcut_id << quint64(1234) << QVariantMap();
    QDBusConnection(connection_name_).send(signal);
}

// The signal comes from the session's own object path, not from PATH, and is broadcast. It leaves
// closed_sessions alone, which records only the closes a client asks for.
void FakePortal::close_session(const QString& session)
{
    QDBusConnection(connection_name_)
        .send(QDBusMessage::createSignal(session, QStringLiteral("org.freedesktop.portal.Session"),
                                         QStringLiteral("Closed"))
              << QVariantMap());
}

// Static, so a test can work out the expected text without a running portal. An empty trigger
// gives "Press nothing yet".
QString FakePortal::described(const QString& preferred_trigger)
{
    return QStringLiteral("Press %1").arg(preferred_trigger.isEmpty() ? QStringLiteral("nothing yet") : preferred_trigger);
}

QString FakePortal::introspect(const QString&) const
{
    return {};
}

// Returning true tells QtDBus that the call has been dealt with. That holds for unknown methods
// too, since _answer gives them an error reply of its own.
bool FakePortal::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    connection.send(_answer(message, connection));
    return true;
}

QDBusMessage FakePortal::_answer(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QMutexLocker lock(&mutex_);
    const QList<QVariant> arguments = message.arguments();
    const QString member = message.member();
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")) {
        // Only the interface argument is checked, so any property name gets the same answer. Get
        // returns a variant, hence the QDBusVariant around the uint.
        if (script_.global_shortcuts && arguments.value(0).toString() == SHORTCUTS)
            return message.createReply(QVariant::fromValue(QDBusVariant(uint(2))));
        return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                        QStringLiteral("No such interface '%1'").arg(arguments.value(0).toString()));
    }
    // Handled ahead of the script check, so closing works even with global_shortcuts off. The
    // object path of the call is the session handle.
    if (message.interface() == QLatin1String("org.freedesktop.portal.Session") && member == QLatin1String("Close")) {
        log_.closed_sessions << message.path();
        return message.createReply();
    }
    if (!script_.global_shortcuts || message.interface() != SHORTCUTS)
        return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                        QStringLiteral("No such method '%1'").arg(member));
    // For a received message, service() is the sender's unique bus name. It is kept for press and
    // also addresses the Response below.
    client_ = message.service();
    QVariantMap options;
    uint response = 0;
    QVariantMap results;
    if (member == QLatin1String("CreateSession")) {
        options = qdbus_cast<QVariantMap>(arguments.value(0));
        const QString session = _sender_path(QStringLiteral("session"), message,
                                             options.value(QStringLiteral("session_handle_token")).toString());
        log_.sessions << session;
        // A scripted refusal changes only this code: the session is still logged and its handle
        // still returned.
        response = script_.create_session_response;
        // The type the interface's first description gives it: a string.
        results.insert(QStringLiteral("session_handle"), session);
    } else if (member == QLatin1String("BindShortcuts")) {
        // Custom D-Bus types arrive as a QDBusArgument, which qdbus_cast unpacks. Assignment keeps
        // only the latest bind, whereas sessions accumulate.
        log_.bound_shortcuts = qdbus_cast<QList<ShortcutEntry>>(arguments.value(1));
        log_.parent_window = arguments.value(2).toString();
        options = qdbus_cast<QVariantMap>(arguments.value(3));
        response = script_.bind_response;
        QList<ShortcutEntry> chosen;
        for (const ShortcutEntry& entry : log_.bound_shortcuts) {
            const QString preferred = entry.properties.value(QStringLiteral("preferred_trigger")).toString();
            chosen << ShortcutEntry{entry.id, {{QStringLiteral("trigger_description"), described(preferred)}}};
        }
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(chosen));
    } else {
        return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                        QStringLiteral("No such method '%1'").arg(member));
    }
    // The path follows from the caller's name and its handle_token, so a client can work it out
    // and subscribe before calling.
    const QString request =
        _sender_path(QStringLiteral("request"), message, options.value(QStringLiteral("handle_token")).toString());
    connection.send(QDBusMessage::createTargetedSignal(message.service(), request,
                                                       QStringLiteral("org.freedesktop.portal.Request"),
                                                       QStringLiteral("Response"))
                    << response << results);
    return message.createReply(QVariant::fromValue(QDBusObjectPath(request)));
}

// With kind "request", sender ":1.42" and token "t7", the colon is dropped and the dot becomes an
// underscore, giving "/org/freedesktop/portal/desktop/request/1_42/t7".
QString FakePortal::_sender_path(const QString& kind, const QDBusMessage& message, const QString& token) const
{
    QString sender = message.service();
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("%1/%2/%3/%4").arg(QString::fromLatin1(PATH), kind, sender, token);
}

}  // namespace ambrel::test
