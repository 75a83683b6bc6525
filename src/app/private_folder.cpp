/*
 * Finds a folder for the hand-over socket by putting two candidates through the same test. The
 * fallback is created or tightened first and tested last, so a failed lstat or chmod there needs
 * no handling of its own.
 */
#include "app/private_folder.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ambrel {

bool is_private_folder(const QString& path)
{
    struct stat info {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    // 0077 covers the group and other bits: 0700 passes, 0750 leaves 0050 and fails.
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 0077) == 0;
}

Outcome<QString> private_folder(const QString& runtime_dir, const QString& cache_dir)
{
    if (is_private_folder(runtime_dir))
        return QDir::cleanPath(runtime_dir);
    const QString own = QDir::cleanPath(cache_dir + QStringLiteral("/run"));
    const QByteArray encoded = QFile::encodeName(own);
    // mkdir makes only the last level, so `cache_dir` must exist already. EEXIST may be a link or
    // a plain file, which the final test refuses.
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
        return Failure::error(QStringLiteral("Could not create the folder %1: %2.")
                                  .arg(own, QString::fromLocal8Bit(std::strerror(errno))));
    }
    struct stat info {};
    // Ours but opened up by hand: close it again rather than give up on it.
    if (::lstat(encoded.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
        && (info.st_mode & 0077) != 0)
        ::chmod(encoded.constData(), 0700);
    if (!is_private_folder(own))
        return Failure::error(QStringLiteral("The folder %1 is not private to this user.").arg(own));
    return own;
}

}  // namespace ambrel
