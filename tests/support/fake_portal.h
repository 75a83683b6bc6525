#pragma once

#include "portal/shortcut_entry.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

namespace ambrel::test {

// What the fake portal offers and answers.
struct FakePortalScript {
    // Without it, the portal answers for its version as GDBus does for an
    // interface it does not export.
    bool global_shortcuts = true;
    // The Request::Response codes: 0 success, 1 cancelled by the user, 2 other.
    uint create_session_response = 0;
    uint bind_response = 0;
};

// What the fake portal was sent.
struct FakePortalLog {
    QStringList sessions;
    QStringList closed_sessions;
    QList<ShortcutEntry> bound_shortcuts;
    QString parent_window;
};

// The desktop portal's GlobalShortcuts interface as a test needs it, registered as
// org.freedesktop.portal.Desktop on a connection of its own. It answers on a thread
// of its own, so a client may block on it. Like a quick real portal, it sends each
// Request's Response before the reply that names the request: a client that
// subscribes only after the reply misses it.
class FakePortal : public QDBusVirtualObject {
    Q_OBJECT

public:
    static constexpr char SERVICE[] = "org.freedesktop.portal.Desktop";
    static constexpr char PATH[] = "/org/freedesktop/portal/desktop";

    // Empty when registered on the bus at `address`, else why not.
    QString start(const QString& address, FakePortalScript script);
    ~FakePortal() override;

    FakePortalLog log() const;
    // Emits Activated or Deactivated (`pressed` false) for a session and shortcut.
    void press(const QString& session, const QString& shortcut_id, bool pressed);
    // Closes a session from the portal's side.
    void close_session(const QString& session);
    // The trigger description it answers a bind with, from the preferred trigger.
    static QString described(const QString& preferred_trigger);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusMessage _answer(const QDBusMessage& message, const QDBusConnection& connection);
    QString _sender_path(const QString& kind, const QDBusMessage& message, const QString& token) const;

    QThread thread_;
    QString connection_name_;
    mutable QMutex mutex_;
    FakePortalScript script_;
    FakePortalLog log_;
    QString client_;
};

}  // namespace ambrel::test
