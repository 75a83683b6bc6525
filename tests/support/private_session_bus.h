#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace ambrel::test {

// A D-Bus daemon of the test's own, listening in a temporary folder and with no
// services to start, so a test never reaches the user's session bus nor a real
// desktop portal. Ended when destroyed (and with the test process, should it die).
class PrivateSessionBus {
public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Starts the daemon; empty when it runs, else why not (no dbus-daemon here, say).
    QString start();

    // The address clients connect to, once started.
    const QString& address() const { return address_; }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
};

}  // namespace ambrel::test
