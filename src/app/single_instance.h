#pragma once

#include "utils/outcome.h"

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

namespace ambrel {

// One running Ambrel per user and history: a later start hands its files to the
// running window instead of opening a second one over the same history file.
// The running instance holds a lock file for its whole life and listens on a
// local socket beside it.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim { Running, HandedOver };

    // `path` is the socket's path; the lock is `path` + ".lock".
    explicit SingleInstance(QString path, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running instance, or hands `files` to the one already running
    // and returns HandedOver once it has taken them. Fails when another instance
    // holds the lock but does not answer within `timeout_ms`.
    Outcome<Claim> claim(const QStringList& files, int timeout_ms = 5000);

    // Per user and per data folder, in the user's runtime folder when there is one.
    static QString default_path(const QString& data_dir);

signals:
    // In the running instance: the files of a later start, possibly none (show the window).
    void files_received(const QStringList& files);

private:
    Outcome<Claim> _hand_over(const QStringList& files, int timeout_ms);
    void _on_new_connection();

    QString path_;
    QLockFile lock_;
    QLocalServer server_;
};

}  // namespace ambrel
