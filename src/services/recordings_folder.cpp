#include "services/recordings_folder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QStorageInfo>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace ambrel {

namespace {

// The last extension with its dot, when that dot is neither first nor last.
qsizetype suffix_dot(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && dot < name.size() - 1 ? dot : -1;
}

// The longest file name that common file systems take, counted in UTF-8 bytes
// (NAME_MAX on Linux; at least as many characters elsewhere).
constexpr qsizetype kMaxNameBytes = 255;

// `stem` cut at a character boundary so that it and `tail` fit in one file name;
// unchanged when they fit already or when `tail` alone leaves no room.
QString fitted_stem(const QString& stem, const QString& tail)
{
    const qsizetype budget = kMaxNameBytes - tail.toUtf8().size();
    if (stem.toUtf8().size() <= budget || budget < 1) {
        return stem;
    }
    QString cut;
    qsizetype bytes = 0;
    for (const char32_t c : stem.toUcs4()) {
        const qsizetype width = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (bytes + width > budget) {
            break;
        }
        bytes += width;
        cut += QString::fromUcs4(&c, 1);
    }
    return cut;
}

void create_folders(const QString& dir)
{
    std::error_code error;
    // UTF-16 keeps non-ASCII folder names intact where narrow strings are the ANSI code page.
    std::filesystem::create_directories(std::filesystem::path(dir.toStdU16String()), error);
    if (error) {
        throw std::runtime_error(error.message());
    }
}

// The target name was taken by someone else before anything was written to it.
struct NameTakenError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A link counts as taken even when it leads nowhere: writing to its name would
// create a file wherever the link points, outside the recordings folder.
bool name_taken(const QString& path)
{
    const QFileInfo file(path);
    return file.exists() || file.isSymLink();
}

// Copies content only (no times, no permissions) into a file that must not exist yet.
void copy_content(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(in.errorString().toStdString());
    }
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (name_taken(target)) {
            throw NameTakenError(out.errorString().toStdString());
        }
        throw std::runtime_error(out.errorString().toStdString());
    }
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);  // a recording is private
    auto remove_partial = qScopeGuard([&] {
        out.close();
        QFile::remove(target);
    });
    // Up to the size at the open: a file someone keeps writing to would fill the disk.
    qint64 left = in.size();
    QByteArray block(1 << 20, Qt::Uninitialized);
    while (left > 0) {
        const qint64 got = in.read(block.data(), qMin<qint64>(block.size(), left));
        if (got < 0) {
            throw std::runtime_error(in.errorString().toStdString());
        }
        if (got == 0) {
            break;
        }
        if (out.write(block.constData(), got) != got) {
            throw std::runtime_error(out.errorString().toStdString());
        }
        left -= got;
    }
    if (!out.flush()) {
        throw std::runtime_error(out.errorString().toStdString());
    }
    out.close();
    if (out.error() != QFileDevice::NoError) {
        throw std::runtime_error(out.errorString().toStdString());
    }
    remove_partial.dismiss();
}

void move_file(const QString& source, const QString& target)
{
    // Across file systems the copy is our own: it never opens an existing name and
    // checks every write up to the close, so a full disk leaves no partial file and
    // the recording where it was.
    // A different mount point is enough: rename fails across bind mounts of one device too.
    const QStorageInfo from(source);
    const QStorageInfo to(QFileInfo(target).absolutePath());
    if (from.rootPath() != to.rootPath() || from.device() != to.device()) {
        copy_content(source, target);
        // Not a failure when it stays: the kept copy is whole, and the job removes
        // the source again once the entry is stored.
        QFile::remove(source);
        return;
    }
    if (name_taken(target)) {
        throw NameTakenError("Destination file exists");
    }
    QFile file(source);
    // On one file system QFile::rename is a rename that never replaces an existing file.
    if (!file.rename(target)) {
        throw std::runtime_error(file.errorString().toStdString());
    }
}

}  // namespace

RecordingsFolder::RecordingsFolder(QString dir) : dir_(std::move(dir)) {}

Outcome<QString> RecordingsFolder::keep(const QString& source, const QString& name, Keep how) const
{
    try {
        return _keep_under_free_name(source, name, how);
    } catch (const std::exception& error) {
        return Failure::error(QString::fromUtf8(error.what()));
    }
}

QString RecordingsFolder::_keep_under_free_name(const QString& source, const QString& name, Keep how) const
{
    create_folders(dir_);
    const QString cleaned = clean_file_name(name);
    const qint64 seconds = QDateTime::currentSecsSinceEpoch();
    // Names that turned up between the look and the write (another job keeping a
    // file of the same name) are passed over instead of failing the keep.
    QSet<QString> lost;
    const auto taken = [&lost](const QString& path) { return lost.contains(path) || name_taken(path); };
    for (;;) {
        const QString target = free_path_for(cleaned, seconds, taken);
        try {
            if (how == Keep::Copy) {
                copy_content(source, target);
            } else {
                move_file(source, target);
            }
            return target;
        } catch (const NameTakenError&) {
            if (lost.size() >= 100) {
                throw;
            }
            lost.insert(target);
        }
    }
}

QString RecordingsFolder::free_path_for(const QString& name, qint64 now_seconds,
                                        const std::function<bool(const QString&)>& taken) const
{
    const QDir folder(dir_);
    qsizetype dot = suffix_dot(name);
    // An "extension" that leaves no room for a stem and a stamp is shortened with the rest.
    if (dot >= 0 && name.mid(dot).toUtf8().size() > kMaxNameBytes / 2) {
        dot = -1;
    }
    const QString stem = dot < 0 ? name : name.left(dot);
    const QString suffix = dot < 0 ? QString() : name.mid(dot);
    // A name too long for the file system is shortened in its stem, so that the
    // added "-{seconds}" or a converted import's ".wav" never costs the kept copy.
    const auto candidate = [&](const QString& tail) { return folder.filePath(fitted_stem(stem, tail) + tail); };
    const QString plain = candidate(suffix);
    if (!taken(plain)) {
        return plain;
    }
    const QString stamp = QStringLiteral("-%1").arg(now_seconds);
    QString target = candidate(stamp + suffix);
    for (int n = 2; taken(target); ++n) {
        target = candidate(QStringLiteral("%1-%2%3").arg(stamp).arg(n).arg(suffix));
    }
    return target;
}

QString RecordingsFolder::clean_file_name(const QString& name)
{
    QString cleaned;
    cleaned.reserve(name.size());
    // Decomposed names (as some file systems hand them out) keep their accented
    // letters instead of losing the separate marks to '_'.
    for (const char32_t c : name.normalized(QString::NormalizationForm_C).toUcs4()) {
        if (QChar::isLetterOrNumber(c) || c == U'-' || c == U'.' || c == U'_') {
            cleaned += QString::fromUcs4(&c, 1);
        } else {
            cleaned += QLatin1Char('_');
        }
    }
    // "." and ".." name folders, not files.
    if (cleaned.isEmpty() || cleaned.count(QLatin1Char('.')) == cleaned.size()) {
        cleaned.fill(QLatin1Char('_'), qMax<qsizetype>(cleaned.size(), 1));
    }
    // A leading dot would hide the kept file (".wav").
    if (cleaned.startsWith(QLatin1Char('.')))
        cleaned[0] = QLatin1Char('_');
    return cleaned;
}

QString RecordingsFolder::with_wav_suffix(const QString& name)
{
    const qsizetype dot = suffix_dot(name);
    return (dot < 0 ? name : name.left(dot)) + QStringLiteral(".wav");
}

}  // namespace ambrel
