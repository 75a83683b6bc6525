#pragma once

#include "app/instance_lock.h"
#include "utils/outcome.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

namespace ambrel {

class HandOverServer;

// One running Ambrel per history: a later start hands its files (or a dictation
// toggle) to the running window instead of opening a second one over the same
// history file. The running instance holds the lock beside the history for its
// whole life and listens on a socket in a private folder, whose path it writes
// into the lock file; so a later start finds it whatever its own runtime folder is.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim { Running, HandedOver };

    // `lock_path` is beside the history; `socket_path` is where to listen when this
    // becomes the running instance (empty: no private folder, later starts cannot
    // hand over and say so).
    SingleInstance(QString lock_path, QString socket_path, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running instance, or hands `files` to the one already running
    // and returns HandedOver once it has taken them. Fails when another instance
    // holds the lock but does not answer within `timeout_ms`.
    Outcome<Claim> claim(const QStringList& files, int timeout_ms = 5000);

    // For `ambrel --toggle-dictation`: becomes the running instance (whose window
    // then starts a dictation), or asks the one already running to start or stop
    // its dictation and returns HandedOver once it has taken the request. Fails
    // like claim().
    Outcome<Claim> claim_for_dictation(int timeout_ms = 5000);

    // In the running instance, once it is quitting: takes no more messages (the
    // socket goes), so a later start waits for the lock or reports that no one
    // answers, instead of handing its files to a window that goes away. The lock
    // stays held until this object goes.
    void stop_listening();

    // The lock for the history in `data_dir`.
    static QString lock_path(const QString& data_dir);
    // A socket path per data folder inside `private_dir`.
    static QString socket_path(const QString& private_dir, const QString& data_dir);

signals:
    // In the running instance: the files of a later start, possibly none (show the
    // window). Emitted on this object's thread, once per batch.
    void files_received(const QStringList& files);
    // In the running instance: a later start asked to start or stop a dictation.
    // The window is not brought up, so the focus stays where the text goes.
    void dictation_toggled();

private:
    Outcome<Claim> _claim(const QList<QByteArray>& messages, int timeout_ms);
    Outcome<Claim> _hand_over(const QList<QByteArray>& messages, int timeout_ms);
    void _listen();

    InstanceLock lock_;
    QString socket_path_;
    QThread listener_thread_;
};

}  // namespace ambrel
