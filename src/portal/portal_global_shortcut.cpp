/*
 * Runs the desktop portal's GlobalShortcuts handshake as an asynchronous state machine: bind()
 * asks for the interface version, creates a session, binds one shortcut in it and reports through
 * bound(). The two portal calls are answered twice, by a method reply and by a Response signal on
 * a request path, and it is the signal that moves step_ on. Replies carry the attempt_ they belong
 * to, so late ones are dropped. Failures and aborts end in _finish(), which clears the
 * subscription and session before reporting. Once bound, activation signals are forwarded only for
 * this object's own session and shortcut.
 */
#include "portal/portal_global_shortcut.h"

#include "portal/shortcut_entry.h"
#include "portal/shortcut_trigger.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <atomic>

namespace ambrel {
namespace {

Q_LOGGING_CATEGORY(lc_portal, "portal.global_shortcut")

const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString SHORTCUTS_INTERFACE = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString REQUEST_INTERFACE = QStringLiteral("org.freedesktop.portal.Request");
const QString SESSION_INTERFACE = QStringLiteral("org.freedesktop.portal.Session");
const QString PROPERTIES_INTERFACE = QStringLiteral("org.freedesktop.DBus.Properties");
const QString NO_LISTENING = QStringLiteral("Could not listen for the desktop portal's answer.");

// The answers of a bus without the portal, or of a portal without the interface
// (GDBus answers InvalidArgs for a property of an interface it does not export).
const QStringList ABSENT_ERRORS{
    QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
    QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
    QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
    QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
    QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
    QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
    QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
    // No session bus at all.
    QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
};

// Unique among this connection's requests and sessions, as the portal requires.
QString new_token()
{
    // Request and session tokens draw on this one counter, so CreateSession uses up two numbers.
    // It is static, hence shared by all instances, and atomic in case they live on different
    // threads.
    static std::atomic<quint64> next{0};
    return QStringLiteral("ambrel_%1").arg(++next);
}

QDBusMessage version_query()
{
    QDBusMessage query = QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH, PROPERTIES_INTERFACE,
                                                        QStringLiteral("Get"));
    query << SHORTCUTS_INTERFACE << QStringLiteral("version");
    return query;
}

// Separates a desktop without the feature, which gets the UNAVAILABLE advice, from a portal that
// failed to answer, for example by timing out. Both available() and bind() judge the version reply
// here.
Outcome<uint> version_from(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (ABSENT_ERRORS.contains(reply.errorName())) {
            qCDebug(lc_portal).noquote() << "No global shortcuts:" << reply.errorName() << reply.errorMessage();
            return Failure::error(PortalGlobalShortcut::UNAVAILABLE);
        }
        return Failure::error(QStringLiteral("The desktop portal did not answer: %1").arg(reply.errorMessage()));
    }
    bool ok = false;
    // A reply without arguments, or with one of another type, yields an invalid variant here, so
    // ok turns false instead of the read going out of bounds.
    const uint version = reply.arguments().value(0).value<QDBusVariant>().variant().toUInt(&ok);
    if (!ok || version == 0)
        return Failure::error(PortalGlobalShortcut::UNAVAILABLE);
    return version;
}

// An object path arrives as "o" or, from portals that follow the interface's first
// description, as "s".
QString path_text(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<QDBusObjectPath>() ? value.value<QDBusObjectPath>().path()
                                                                       : value.toString();
}

QString trigger_description(const QVariantMap& results)
{
    // The list arrives nested in a variant map as raw D-Bus data, so the cast needs the types
    // registered in the constructor. A missing list or id gives an empty description, and the bind
    // still counts as a success.
    const QList<ShortcutEntry> entries = qdbus_cast<QList<ShortcutEntry>>(results.value(QStringLiteral("shortcuts")));
    for (const ShortcutEntry& entry : entries) {
        if (entry.id == PortalGlobalShortcut::SHORTCUT_ID)
            return entry.properties.value(QStringLiteral("trigger_description")).toString();
    }
    return {};
}

}  // namespace

// The same id is sent in BindShortcuts, looked up in its results and compared with each
// activation.
const QString PortalGlobalShortcut::SHORTCUT_ID = QStringLiteral("dictation");
const QString PortalGlobalShortcut::DESCRIPTION = QStringLiteral("Start or stop dictation");
const QString PortalGlobalShortcut::UNAVAILABLE =
    QStringLiteral("This desktop offers no global shortcuts to applications. Bind ambrel --toggle-dictation in the "
                   "desktop's keyboard settings instead.");

PortalGlobalShortcut::PortalGlobalShortcut(QObject* parent) : PortalGlobalShortcut(QDBusConnection::sessionBus(), parent)
{
}

PortalGlobalShortcut::PortalGlobalShortcut(const QDBusConnection& bus, QObject* parent)
    : QObject(parent),
      bus_(bus),
      portal_watcher_(new QDBusServiceWatcher(PORTAL_SERVICE, bus_, QDBusServiceWatcher::WatchForUnregistration, this))
{
    register_shortcut_entry_types();
    connect(portal_watcher_, &QDBusServiceWatcher::serviceUnregistered, this, &PortalGlobalShortcut::_portal_stopped);
    // Activations of every session may reach every client; _is_ours() keeps ours.
    // Without a bus these fail, and so does every bind(), at its first call.
    bus_.connect(PORTAL_SERVICE, PORTAL_PATH, SHORTCUTS_INTERFACE, QStringLiteral("Activated"), this,
                 SLOT(_on_activated(QDBusMessage)));
    bus_.connect(PORTAL_SERVICE, PORTAL_PATH, SHORTCUTS_INTERFACE, QStringLiteral("Deactivated"), this,
                 SLOT(_on_deactivated(QDBusMessage)));
}

PortalGlobalShortcut::~PortalGlobalShortcut()
{
    // _finish() is not used here because it would emit bound() from an object that is being
    // destroyed.
    _stop_awaiting_response();
    _close_session();
}

Outcome<uint> PortalGlobalShortcut::available(int timeout_ms) const
{
    // A timeout comes back as an error message, which version_from() turns into the "did not
    // answer" failure.
    return version_from(bus_.call(version_query(), QDBus::Block, timeout_ms));
}

void PortalGlobalShortcut::bind(const QKeySequence& preferred, const QString& parent_window)
{
    // The waiting bind gets its abort before the new request's values are stored, so each bind()
    // has its own bound().
    if (step_ != Step::Idle && step_ != Step::Bound)
        _finish(Failure::abort());
    _stop_awaiting_response();
    // Replacing a session that was already bound happens without closed(), which is kept for
    // endings from the desktop's side.
    _close_session();
    ++attempt_;
    step_ = Step::Checking;
    preferred_ = preferred;
    parent_window_ = parent_window;
    // The watcher is a child of this object, so destroying the object also drops the pending
    // callback.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(version_query()), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, attempt = attempt_](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        if (attempt != attempt_ || step_ != Step::Checking)
            return;
        if (const Outcome<uint> version = version_from(call->reply()); !version)
            return _finish(Failure::error(version.error()));
        // The key is translated only after the version is known, so a desktop without the
        // interface reports UNAVAILABLE even when the key could not be expressed. An empty
        // sequence leaves the trigger empty, and _bind_shortcuts() then proposes none.
        preferred_trigger_.clear();
        if (!preferred_.isEmpty()) {
            const Outcome<QString> trigger = portal_trigger(preferred_);
            if (!trigger)
                return _finish(Failure::error(trigger.error()));
            preferred_trigger_ = *trigger;
        }
        _create_session();
    });
}

void PortalGlobalShortcut::_create_session()
{
    step_ = Step::CreatingSession;
    const QString token = new_token();
    QDBusMessage call =
        QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH, SHORTCUTS_INTERFACE, QStringLiteral("CreateSession"));
    // handle_token fixes the path on which the Response will come, as _request_path() computes it.
    // The session's path is not computed here: _on_response() reads it from the results.
    call << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("session_handle_token"), new_token()}};
    _request(call, token, QStringLiteral("The desktop portal refused a shortcuts session: %1"));
}

void PortalGlobalShortcut::_bind_shortcuts()
{
    step_ = Step::Binding;
    const QString token = new_token();
    QVariantMap properties{{QStringLiteral("description"), DESCRIPTION}};
    if (!preferred_trigger_.isEmpty())
        properties.insert(QStringLiteral("preferred_trigger"), preferred_trigger_);
    const QList<ShortcutEntry> shortcuts{{SHORTCUT_ID, properties}};
    QDBusMessage call =
        QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH, SHORTCUTS_INTERFACE, QStringLiteral("BindShortcuts"));
    // The order follows the BindShortcuts signature: session, shortcuts, parent window, options.
    // The handle is wrapped as an object path again, even if the portal delivered it as a plain
    // string.
    call << QVariant::fromValue(QDBusObjectPath(session_handle_)) << QVariant::fromValue(shortcuts) << parent_window_
         << QVariantMap{{QStringLiteral("handle_token"), token}};
    _request(call, token, QStringLiteral("The desktop portal refused the dictation shortcut: %1"));
}

void PortalGlobalShortcut::_request(const QDBusMessage& call, const QString& token, const QString& refused)
{
    // Subscribed before the call: the answer may come before the call returns.
    if (!_await_response(_request_path(token)))
        return _finish(Failure::error(NO_LISTENING));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    // The step is captured as well as the attempt because the Response may overtake this reply. If
    // it has already moved CreatingSession to Binding, handling the CreateSession reply would
    // compare its handle with the newer request's path and subscribe to the wrong one.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, refused, attempt = attempt_, step = step_](QDBusPendingCallWatcher* reply) {
                reply->deleteLater();
                if (attempt != attempt_ || step != step_)
                    return;
                const QDBusMessage message = reply->reply();
                // Only an error ends the step here. A successful reply merely names the request,
                // and the outcome comes with the Response signal.
                if (message.type() == QDBusMessage::ErrorMessage)
                    return _finish(Failure::error(refused.arg(message.errorMessage())));
                // Portals older than the documented path name the request themselves.
                if (const QString handle = path_text(message.arguments().value(0));
                    handle != request_path_ && !_await_response(handle))
                    _finish(Failure::error(NO_LISTENING));
            });
}

void PortalGlobalShortcut::_on_response(const QDBusMessage& message)
{
    if (message.path() != request_path_ || message.arguments().size() < 2)
        return;
    // A request answers once, and the next step listens on a path of its own, so this subscription
    // ends before anything else starts.
    _stop_awaiting_response();
    const uint code = message.arguments().at(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(message.arguments().at(1));
    // 1: the user cancelled the desktop's dialog; 2: anything else ended it.
    if (step_ == Step::CreatingSession) {
        // The handle is stored before the code is checked, so that _finish() also closes a session
        // delivered along with a failing answer.
        session_handle_ = path_text(results.value(QStringLiteral("session_handle")));
        if (code != 0 || session_handle_.isEmpty())
            return _finish(Failure::error(
                QStringLiteral("The desktop portal could not open a shortcuts session (answer %1).").arg(code)));
        // Subscribed before the shortcut is bound, so a session closed during Binding ends the
        // bind with a failure instead of leaving it waiting.
        bus_.connect(PORTAL_SERVICE, session_handle_, SESSION_INTERFACE, QStringLiteral("Closed"), this,
                     SLOT(_on_session_closed(QDBusMessage)));
        _bind_shortcuts();
    } else if (step_ == Step::Binding) {
        if (code == 1)
            return _finish(Failure::error(QStringLiteral("Binding the dictation shortcut was cancelled.")));
        if (code != 0)
            return _finish(Failure::error(
                QStringLiteral("The desktop could not bind the dictation shortcut (answer %1).").arg(code)));
        // The step changes before the signal, so is_bound() is already true in connected slots.
        // _finish() is not used on success, because it would close the session that carries the
        // shortcut.
        step_ = Step::Bound;
        emit bound(trigger_description(results));
    }
}

void PortalGlobalShortcut::_on_activated(const QDBusMessage& message)
{
    if (_is_ours(message))
        emit activated();
}

void PortalGlobalShortcut::_on_deactivated(const QDBusMessage& message)
{
    if (_is_ours(message))
        emit deactivated();
}

void PortalGlobalShortcut::_on_session_closed(const QDBusMessage& message)
{
    // A Closed signal that arrives late for a replaced session must not end the current one.
    if (message.path() != session_handle_)
        return;
    // The portal has let the session go already: nothing to close.
    _forget_session();
    _portal_stopped();
}

// Reached when the portal leaves the bus and when it closes the session. A bound shortcut ends
// with closed(), a bind under way ends with a failed bound(), and in Idle nothing is emitted.
void PortalGlobalShortcut::_portal_stopped()
{
    _stop_awaiting_response();
    if (step_ == Step::Bound) {
        // After _on_session_closed() the handle is already empty and this does nothing; after the
        // service has gone, it is what clears the handle and its subscription.
        _close_session();
        step_ = Step::Idle;
        emit closed();
    } else if (step_ != Step::Idle) {
        _finish(Failure::error(
            QStringLiteral("The desktop portal ended the shortcuts session before the dictation shortcut was bound.")));
    }
}

bool PortalGlobalShortcut::_is_ours(const QDBusMessage& message) const
{
    // Both values must match: another application's session may use the same shortcut id.
    const QList<QVariant> arguments = message.arguments();
    return step_ == Step::Bound && arguments.size() >= 2 && path_text(arguments.at(0)) == session_handle_
           && arguments.at(1).toString() == SHORTCUT_ID;
}

bool PortalGlobalShortcut::_await_response(const QString& request_path)
{
    // At most one request is listened to at a time. The path is stored only once the connection
    // succeeds, so after a failure request_path_ stays empty and there is nothing to disconnect.
    _stop_awaiting_response();
    if (!bus_.connect(PORTAL_SERVICE, request_path, REQUEST_INTERFACE, QStringLiteral("Response"), this,
                      SLOT(_on_response(QDBusMessage))))
        return false;
    request_path_ = request_path;
    return true;
}

void PortalGlobalShortcut::_stop_awaiting_response()
{
    if (request_path_.isEmpty())
        return;
    // Qt removes the subscription only when given the same service, path, interface, signal and
    // slot as in _await_response(), so the path is cleared afterwards.
    bus_.disconnect(PORTAL_SERVICE, request_path_, REQUEST_INTERFACE, QStringLiteral("Response"), this,
                    SLOT(_on_response(QDBusMessage)));
    request_path_.clear();
}

void PortalGlobalShortcut::_finish(const Outcome<QString>& outcome)
{
    // Replies still on their way belong to a bind that has ended.
    ++attempt_;
    _stop_awaiting_response();
    // A half-made session would keep a shortcut nobody listens to.
    _close_session();
    step_ = Step::Idle;
    // An abort only means that a later bind took over, so it is not logged as a problem.
    if (!outcome && !outcome.aborted())
        qCInfo(lc_portal).noquote() << outcome.error();
    // Emitted last, when the object is back in Idle and holds no session.
    emit bound(outcome);
}

// May be called in any step, since an empty handle means there is no session. The handle must stay
// set until the Close message is built and _forget_session() has disconnected.
void PortalGlobalShortcut::_close_session()
{
    if (session_handle_.isEmpty())
        return;
    // No answer to wait for: the portal drops the session's shortcuts either way.
    bus_.send(QDBusMessage::createMethodCall(PORTAL_SERVICE, session_handle_, SESSION_INTERFACE,
                                             QStringLiteral("Close")));
    _forget_session();
}

// Drops the local side of a session without telling the portal, which suits both a session just
// closed here and one the portal closed itself.
void PortalGlobalShortcut::_forget_session()
{
    bus_.disconnect(PORTAL_SERVICE, session_handle_, SESSION_INTERFACE, QStringLiteral("Closed"), this,
                    SLOT(_on_session_closed(QDBusMessage)));
    session_handle_.clear();
}

QString PortalGlobalShortcut::_request_path(const QString& token) const
{
    // The portal's documented path: the caller's unique name without its ':' and
    // with '_' for '.', then the token.
    QString sender = bus_.baseService();
    // With the unique name ":1.42" and the token "ambrel_7" the path is
    // /org/freedesktop/portal/desktop/request/1_42/ambrel_7.
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("%1/request/%2/%3").arg(PORTAL_PATH, sender, token);
}

}  // namespace ambrel
