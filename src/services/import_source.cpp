/*
 * Opens the user's file once and gives later readers a path to that same open file, through a
 * symlink to the descriptor. The file type is checked on the descriptor, not on the name. One
 * object owns both descriptor and link, and the link resolves only while the descriptor is open,
 * so the object must outlive each reader of path().
 */
#include "services/import_source.h"

#include "audio/sound_file.h"
#include "utils/app_paths.h"
#include "utils/system_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>
#include <cerrno>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ambrel {
namespace {

// ".wav", ".mp3": a plain extension of the user's name, or none.
QString plain_suffix(const QString& path)
{
    // "talk.mp3" gives ".mp3"; a suffix with blanks, signs or more than eight characters gives
    // none.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    const QString suffix = QFileInfo(path).suffix();
    return plain.match(suffix).hasMatch() ? QLatin1Char('.') + suffix : QString();
}

}  // namespace

const QString ImportSource::NOT_A_FILE_ERROR = QStringLiteral("Not an audio file: only regular files can be imported.");

Outcome<ImportSource> ImportSource::open(const QString& path, const QString& temp_dir)
{
    return open(QFile::encodeName(path), temp_dir);
}

Outcome<ImportSource> ImportSource::open(const QByteArray& native_name, const QString& temp_dir)
{
    // O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer.
    const int fd = ::open(native_name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Failure::error(SoundFile::system_error_text(errno));
    // From here the object owns the descriptor, so each early return below closes it.
    ImportSource source(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return Failure::error(SoundFile::system_error_text(errno));
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return Failure::error(NOT_A_FILE_ERROR);
    try {
        make_directory(temp_dir);
    } catch (const std::exception& error) {
        return Failure::error(QString::fromUtf8(error.what()));
    }
    // The random id keeps imports that share the folder apart; symlink() fails on a name already
    // taken.
    const QString link = QDir(temp_dir).filePath(QStringLiteral("import-%1%2")
                                                     .arg(QUuid::createUuid().toString(QUuid::Id128),
                                                          plain_suffix(QFile::decodeName(native_name))));
    // The pid, not "self": ffmpeg, a child, reads through the same link.
    const QByteArray target = QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(fd).toUtf8();
    if (::symlink(target.constData(), QFile::encodeName(link).constData()) != 0)
        return Failure::error(QStringLiteral("Could not link %1: %2").arg(link, system_error()));
    // Set only once the link exists, so the destructor removes nothing this object did not create.
    source.link_ = link;
    return source;
}

ImportSource::ImportSource(int fd) : fd_(fd) {}

// The source is left with -1 and no link, so its destructor does nothing; otherwise it would close
// the descriptor the new object reads from.
ImportSource::ImportSource(ImportSource&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), link_(std::exchange(other.link_, {}))
{
}

ImportSource::~ImportSource()
{
    // The link goes first: once closed, the descriptor number can be reused, and the link would
    // lead to another file.
    if (!link_.isEmpty())
        QFile::remove(link_);
    if (fd_ >= 0)
        ::close(fd_);
}

}  // namespace ambrel
