/*
 * Runs the system's mount and umount programs. A mount that fails or cannot start only leaves
 * mounted_ false, and the destructor then unmounts nothing.
 */
#include "support/tiny_file_system.h"

#include <QDir>
#include <QProcess>

namespace ambrel::test {

TinyFileSystem::TinyFileSystem(const QString& dir) : dir_(dir)
{
    QDir().mkpath(dir_);
    QProcess mount;
    mount.start(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=64k", "tmpfs", dir_});
    mounted_ = mount.waitForFinished() && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
}

TinyFileSystem::~TinyFileSystem()
{
    if (mounted_)
        QProcess::execute(QStringLiteral("umount"), {dir_});
}

}  // namespace ambrel::test
