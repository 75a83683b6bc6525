#include "app/instance_lock.h"

#include "utils/system_error.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ambrel {
namespace {

// A published socket is one line; a file without its newline is still being written.
constexpr qint64 MAX_CONTENT_BYTES = 4096;

}  // namespace

InstanceLock::InstanceLock(QString path) : path_(std::move(path)) {}

InstanceLock::~InstanceLock()
{
    // What was published stays: only a holder's file is ever read.
    if (fd_ >= 0)
        ::close(fd_);
}

Outcome<InstanceLock::Taken> InstanceLock::take()
{
    if (fd_ >= 0)
        return Taken::Ours;
    // Close-on-exec: a converter started by the window must not keep the lock after it.
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Failure::error(QStringLiteral("Could not open the lock file %1: %2.").arg(path_, system_error()));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        ::close(fd);
        return Failure::error(QStringLiteral("The lock file %1 belongs to another user.").arg(path_));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Taken::HeldByAnother;
        errno = error;
        return Failure::error(QStringLiteral("Could not lock %1: %2.").arg(path_, system_error()));
    }
    fd_ = fd;
    // What an earlier holder published is gone with it.
    if (::ftruncate(fd_, 0) != 0)
        return Failure::error(QStringLiteral("Could not write the lock file %1: %2.").arg(path_, system_error()));
    return Taken::Ours;
}

Outcome<bool> InstanceLock::publish(const QString& socket_path)
{
    const QByteArray line = QFile::encodeName(socket_path) + '\n';
    // One write at offset 0 after truncating: a reader sees nothing or the whole line.
    if (fd_ < 0 || ::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, line.constData(), line.size(), 0) != line.size())
        return Failure::error(QStringLiteral("Could not write the lock file %1: %2.").arg(path_, system_error()));
    return true;
}

std::optional<QString> InstanceLock::published_socket(const QString& lock_path)
{
    QFile file(lock_path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray content = file.read(MAX_CONTENT_BYTES);
    if (!content.endsWith('\n') || content.count('\n') != 1 || content.size() < 2)
        return std::nullopt;
    return QFile::decodeName(content.chopped(1));
}

}  // namespace ambrel
