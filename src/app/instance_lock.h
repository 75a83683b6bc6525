#pragma once

#include "utils/outcome.h"

#include <QString>
#include <optional>

namespace ambrel {

// The one-window-per-history rule: an advisory lock on a file beside the history,
// held by the running window for its whole life. The kernel drops it when the
// process ends however it ends, so there is no stale lock to guess about. The
// holder writes into the file where later starts reach it.
class InstanceLock {
public:
    enum class Taken { Ours, HeldByAnother };

    explicit InstanceLock(QString path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock without waiting. Fails when the file cannot be opened or
    // belongs to another user.
    Outcome<Taken> take();

    // While holding the lock: records the socket later starts connect to.
    Outcome<bool> publish(const QString& socket_path);

    // The socket the holder published, absent while it has published none.
    static std::optional<QString> published_socket(const QString& lock_path);

    const QString& path() const { return path_; }

private:
    QString path_;
    int fd_ = -1;
};

}  // namespace ambrel
