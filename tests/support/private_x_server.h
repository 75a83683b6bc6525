#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

namespace ambrel::test {

// A private X server (Xvfb) for one test program, never the user's: it picks a free
// display number itself, DISPLAY names it while it runs, and it ends with the
// program however the program ends.
class PrivateXServer {
public:
    PrivateXServer() = default;
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    static bool installed();

    // Empty when the server runs and DISPLAY names it; else why not.
    QString start();
    // Ends the server and gives DISPLAY back its earlier value.
    void stop();

    // ":N" while running.
    QByteArray display() const { return display_; }

private:
    QProcess process_;
    QByteArray display_;
    bool had_display_ = false;
    QByteArray saved_display_;
};

}  // namespace ambrel::test
