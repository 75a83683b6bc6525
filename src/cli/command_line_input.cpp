#include "cli/command_line_input.h"

#include "utils/console.h"

#include "utils/system_error.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ambrel::cli {
namespace {

// A fresh name in the temporary folder, keeping a plain extension: some
// converters go by it.
QString temporary_name(const QString& temp_dir, const QByteArray& name)
{
    QString suffix = QFile::decodeName(name).section(QLatin1Char('.'), -1);
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    suffix = name.contains('.') && plain.match(suffix).hasMatch() ? QLatin1Char('.') + suffix : QString();
    const quint64 random = QRandomGenerator::system()->generate64();
    return QDir(temp_dir).filePath(QStringLiteral("prepared-input-%1%2").arg(random, 16, 16, QLatin1Char('0')).arg(suffix));
}

// How often a stream with nothing to read asks whether to stop.
constexpr int STOP_POLL_MS = 100;

// Copies `source` into a new file of the user's alone at `target`. A read waits only
// for data that is there: a pipe nobody writes to yet keeps asking `stop`.
std::optional<Failure> copy_stream(int source, const QString& target, const std::function<bool()>& stop)
{
    const int out = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
        return Failure::error(QStringLiteral("Could not create %1: %2").arg(target, system_error()));
    char buffer[64 * 1024];
    qint64 total = 0;
    std::optional<Failure> error;
    for (;;) {
        if (stop && stop()) {
            error = Failure::abort();
            break;
        }
        pollfd ready{source, POLLIN, 0};
        const int polled = ::poll(&ready, 1, STOP_POLL_MS);
        if (polled < 0 && errno != EINTR) {
            error = Failure::error(system_error());
            break;
        }
        if (polled <= 0)
            continue;
        const ssize_t got = ::read(source, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = Failure::error(system_error());
            break;
        }
        total += got;
        if (total > CommandLineInput::MAX_STREAM_BYTES) {
            error = Failure::error(QStringLiteral("The input is larger than 4 GiB."));
            break;
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(out, buffer + written, static_cast<size_t>(got - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0) {
                error = Failure::error(QStringLiteral("Could not write %1: %2").arg(target, system_error()));
                break;
            }
            written += put;
        }
        if (error)
            break;
    }
    if (::close(out) != 0 && !error)
        error = Failure::error(QStringLiteral("Could not write %1: %2").arg(target, system_error()));
    if (error)
        QFile::remove(target);
    return error;
}

}  // namespace

CommandLineInput::CommandLineInput(QString path, QString shown_name, QString made)
    : path_(std::move(path)), shown_name_(std::move(shown_name)), made_(std::move(made))
{
}

CommandLineInput::CommandLineInput(ImportSource opened, QString shown_name)
    : path_(opened.path()), shown_name_(std::move(shown_name)), opened_(std::move(opened))
{
}

CommandLineInput::CommandLineInput(CommandLineInput&& other) noexcept
    : path_(std::move(other.path_)),
      shown_name_(std::move(other.shown_name_)),
      made_(std::exchange(other.made_, {})),
      opened_(std::move(other.opened_))
{
}

CommandLineInput::~CommandLineInput()
{
    if (!made_.isEmpty())
        QFile::remove(made_);
}

Outcome<CommandLineInput> CommandLineInput::open(const QByteArray& name, const QString& temp_dir,
                                                  const std::function<bool()>& stop)
{
    const QString shown = printable_name(name);
    const QString decoded = QFile::decodeName(name);
    const bool plain_name = QFile::encodeName(decoded) == name;
    if (name == "-") {
        const QString target = temporary_name(temp_dir, name);
        if (std::optional<Failure> error = copy_stream(STDIN_FILENO, target, stop))
            return std::move(*error);
        return CommandLineInput(target, shown, target);
    }
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        // The preparer has the usual words for a missing file; a name it cannot
        // even spell needs ours.
        if (plain_name)
            return CommandLineInput(decoded, shown, {});
        return Failure::error(system_error());
    }
    if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
        // Opened once, so that a name swapped for a pipe after the look is never read.
        Outcome<ImportSource> opened = ImportSource::open(name, temp_dir);
        if (!opened)
            return Failure::error(opened.error());
        return CommandLineInput(std::move(*opened), shown);
    }
    // A pipe, a terminal or a device: readable once, so read it all now. Opened
    // without waiting for a pipe's writer, so that a signal still ends the wait.
    const int source = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (source < 0)
        return Failure::error(system_error());
    const int flags = ::fcntl(source, F_GETFL);
    if (flags < 0 || ::fcntl(source, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const Failure failure = Failure::error(system_error());
        ::close(source);
        return failure;
    }
    const QString target = temporary_name(temp_dir, name);
    std::optional<Failure> error = copy_stream(source, target, stop);
    ::close(source);
    if (error)
        return std::move(*error);
    return CommandLineInput(target, shown, target);
}

}  // namespace ambrel::cli
