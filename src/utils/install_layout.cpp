/*
 * Derives the folders from the real path of the running executable, each one building on
 * executable_dir().
 */
#include "utils/install_layout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace ambrel::install_layout {

QString executable_dir()
{
    // applicationFilePath() needs an application object; before one exists, Linux's link to the
    // running executable serves.
    QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                               : QStringLiteral("/proc/self/exe");
    // Empty when the file does not exist; the unresolved path is then used.
    const QString resolved = QFileInfo(exe).canonicalFilePath();
    return QFileInfo(resolved.isEmpty() ? exe : resolved).absolutePath();
}

QString prefix()
{
    return QDir::cleanPath(executable_dir() + QStringLiteral("/.."));
}

QString package_dir()
{
    return QDir::cleanPath(prefix() + QStringLiteral("/lib/ambrel"));
}

QString bundled_models_dir()
{
    return QDir::cleanPath(prefix() + QStringLiteral("/share/ambrel/models"));
}

}  // namespace ambrel::install_layout
