#pragma once

#include "utils/outcome.h"

#include <QDBusConnection>
#include <QKeySequence>
#include <QObject>
#include <QString>

class QDBusMessage;
class QDBusServiceWatcher;

namespace ambrel {

// The dictation shortcut through the desktop portal's GlobalShortcuts interface,
// for desktops (Wayland ones) where an application cannot grab keys itself. The
// portal shows the user the shortcut to confirm or change; once bound, presses
// and releases of it anywhere arrive as activated() and deactivated() (the
// release is what a hold-to-dictate mode stops on). Everything runs on the
// caller's thread through its event loop, nothing blocks but available().
class PortalGlobalShortcut : public QObject {
    Q_OBJECT

public:
    static const QString SHORTCUT_ID;
    static const QString DESCRIPTION;
    // Why there is no shortcut on a desktop whose portal lacks the interface (or
    // that has no portal at all): names the way that is left.
    static const QString UNAVAILABLE;

    // On the session bus.
    explicit PortalGlobalShortcut(QObject* parent = nullptr);
    explicit PortalGlobalShortcut(const QDBusConnection& bus, QObject* parent = nullptr);
    // Closes the portal session, so the desktop drops the shortcut.
    ~PortalGlobalShortcut() override;

    // The interface's version, or UNAVAILABLE when the desktop offers no global
    // shortcuts; another failure when the portal does not answer within
    // `timeout_ms`. Blocks until then.
    Outcome<uint> available(int timeout_ms = 3000) const;

    // Opens a portal session and binds the dictation shortcut, proposing
    // `preferred` (none when empty) and naming `parent_window` (the portal's
    // window identifier, "x11:..." or "wayland:...", or empty) for the dialog the
    // desktop may show. Ends with one bound(). A bind still waiting ends with an
    // abort first; a new bind replaces the session bound before.
    void bind(const QKeySequence& preferred, const QString& parent_window = {});

    // Whether a session is bound and its activations arrive.
    bool is_bound() const { return step_ == Step::Bound; }

signals:
    // The end of bind(): the desktop's description of the trigger the user kept
    // (which may be empty), or why there is no shortcut: UNAVAILABLE, the user
    // cancelled, the portal failed, or an abort when a later bind took over.
    void bound(const ambrel::Outcome<QString>& trigger_description);
    // The shortcut was pressed / released, anywhere.
    void activated();
    void deactivated();
    // The bound session ended from the desktop's side (the portal stopped, or it
    // closed the session): no activations until the next bind().
    void closed();

private slots:
    // Qt D-Bus connects signals only to slots named by signature.
    void _on_response(const QDBusMessage& message);
    void _on_activated(const QDBusMessage& message);
    void _on_deactivated(const QDBusMessage& message);
    void _on_session_closed(const QDBusMessage& message);

private:
    enum class Step { Idle, Checking, CreatingSession, Binding, Bound };

    void _create_session();
    void _bind_shortcuts();
    // Calls a method that answers through a Request named by `token`; `refused`
    // says why when the call itself fails.
    void _request(const QDBusMessage& call, const QString& token, const QString& refused);
    bool _await_response(const QString& request_path);
    void _stop_awaiting_response();
    void _finish(const Outcome<QString>& outcome);
    void _close_session();
    void _forget_session();
    void _portal_stopped();
    bool _is_ours(const QDBusMessage& message) const;
    QString _request_path(const QString& token) const;

    QDBusConnection bus_;
    QDBusServiceWatcher* portal_watcher_;
    Step step_ = Step::Idle;
    // Tells the replies of an abandoned bind from those of the current one.
    quint64 attempt_ = 0;
    QKeySequence preferred_;
    QString preferred_trigger_;
    QString parent_window_;
    QString request_path_;
    QString session_handle_;
};

}  // namespace ambrel
