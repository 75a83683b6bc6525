#include "utils/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <stdexcept>

namespace ambrel {
namespace {

const QString kAppName = QStringLiteral("Ambrel");
const QString kAuthor = QStringLiteral("Quillmoor");

QString join(const QString& dir, const QString& name)
{
    return QDir::cleanPath(dir + QLatin1Char('/') + name);
}

#if defined(Q_OS_WIN)
QString data_dir()
{
    return join(join(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), kAuthor), kAppName);
}
QString cache_dir() { return join(data_dir(), QStringLiteral("Cache")); }
#else
// XDG on Linux (XDG_DATA_HOME / XDG_CACHE_HOME with their defaults), the
// Application Support and Caches folders on macOS.
QString data_dir()
{
    return join(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), kAppName);
}
QString cache_dir()
{
    return join(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation), kAppName);
}
#endif

}  // namespace

void make_directory(const QString& path)
{
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path))
        throw std::runtime_error(QStringLiteral("Unable to create directory: %1").arg(path).toStdString());
    // Ambrel's own folders: the history, recordings and settings inside are the
    // user's alone, also in a folder an earlier version made readable to others.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

AppPaths AppPaths::from_dirs(const QString& data, const QString& cache)
{
    AppPaths paths{
        QDir::cleanPath(data),
        join(data, QStringLiteral("settings.json")),
        join(data, QStringLiteral("transcripts.json")),
        join(data, QStringLiteral("recordings")),
        join(data, QStringLiteral("whisper-models")),
        QDir::cleanPath(cache),
    };
    make_directory(paths.base_dir);
    make_directory(paths.recordings_dir);
    make_directory(paths.models_dir);
    make_directory(paths.temp_dir);
    return paths;
}

AppPaths AppPaths::resolve()
{
    return from_dirs(data_dir(), cache_dir());
}

}  // namespace ambrel
