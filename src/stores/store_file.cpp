#include "stores/store_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <filesystem>
#include <system_error>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ambrel {

namespace {

Q_LOGGING_CATEGORY(lcStoreFile, "stores.store_file", QtWarningMsg)

QString error_text(const QString& path, const QString& reason)
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
}

std::filesystem::path fs_path(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The rename is only durable once the folder's entry is on disk too.
void sync_directory(const QString& dir)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(dir);
#endif
}

}  // namespace

StoreFile::StoreFile(QString path) : path_(std::move(path)) {}

StoreFile::ReadResult StoreFile::read() const
{
    const QFileInfo info(path_);
    if (!info.exists()) return {ReadStatus::Missing, {}};
    // Only a regular file: opening a named pipe would wait for a writer, and a
    // device may never end.
    if (!info.isFile()) return {ReadStatus::Failed, {}};
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return {ReadStatus::Failed, {}};
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return {ReadStatus::Failed, {}};
    return {ReadStatus::Read, std::move(bytes)};
}

std::optional<QString> StoreFile::write(const QByteArray& bytes)
{
    const QString dir = QFileInfo(path_).absolutePath();
    std::error_code ec;
    std::filesystem::create_directories(fs_path(dir), ec);
    if (ec) return error_text(dir, QString::fromStdString(ec.message()));

    if (keep_pending_) {
        if (std::optional<QString> error = _keep_unreadable()) return error;
        keep_pending_ = false;
    }

    // QSaveFile writes a temporary file next to the target, syncs it to disk on
    // commit and renames it over the target; on any failure it removes it.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) return error_text(path_, file.errorString());
    // The user's words and choices: readable by the user alone.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return error_text(path_, reason);
    }
    if (!file.commit()) return error_text(path_, file.errorString());
    sync_directory(dir);
    return std::nullopt;
}

std::optional<QString> StoreFile::_keep_unreadable()
{
    if (!QFileInfo::exists(path_) && !QFileInfo(path_).isSymLink()) return std::nullopt;
    const QString base = path_ + QStringLiteral(".unreadable-") + QString::number(QDateTime::currentSecsSinceEpoch());
    QString kept = base;
    for (int n = 2; QFileInfo::exists(kept) || QFileInfo(kept).isSymLink(); ++n) {
        kept = base + QLatin1Char('-') + QString::number(n);
    }
    std::error_code ec;
    std::filesystem::rename(fs_path(path_), fs_path(kept), ec);
    if (ec) return error_text(kept, QString::fromStdString(ec.message()));
    qCWarning(lcStoreFile).noquote() << QStringLiteral("Could not read %1; kept it as %2")
                                            .arg(QDir::toNativeSeparators(path_), QDir::toNativeSeparators(kept));
    return std::nullopt;
}

}  // namespace ambrel
