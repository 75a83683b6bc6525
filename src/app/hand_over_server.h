#pragma once

#include "utils/outcome.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLocalSocket;
class QSocketNotifier;

namespace ambrel {

// The running window's end of the hand-over socket. It lives on a thread of its
// own, so later starts get their answer while the window is still starting or
// busy; their files and dictation toggles reach the window as queued signals. It
// keeps listening through failed accepts (out of descriptors, say) and drops
// clients that stay silent, so one misbehaving client cannot shut later starts out.
class HandOverServer : public QObject {
    Q_OBJECT

public:
    static constexpr int MAX_CLIENTS = 16;
    static constexpr int IDLE_CLIENT_MS = 3000;
    static constexpr int ACCEPT_RETRY_MS = 200;
    static constexpr int BACKLOG = 16;

    // Binds and listens on `path` (replacing what is there: the caller holds the
    // instance lock, so nothing else listens on it). Call on any thread; the server
    // starts accepting once start() runs on the thread it belongs to.
    static Outcome<HandOverServer*> listen(const QString& path);
    ~HandOverServer() override;

public slots:
    void start();

signals:
    // The files of one message of a later start, possibly none (show the window).
    void files_received(const QStringList& files);
    // A later start asked to start or stop a dictation.
    void dictation_toggled();

private:
    HandOverServer(int fd, QString path);
    void _accept_pending();
    void _retry_accepting_later();
    void _take_client(int fd);
    void _read(QLocalSocket* client);

    int fd_;
    QString path_;
    QSocketNotifier* notifier_ = nullptr;
    QList<QPointer<QLocalSocket>> clients_;
};

}  // namespace ambrel
