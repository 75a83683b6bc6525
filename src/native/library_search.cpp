/*
 * Works out where native libraries may lie, finds them there and judges a file's ownership or a
 * version number. The platform tag names the per-platform folders in the list search_dirs builds;
 * find_library and find_backend_variants each search below one base folder, sharing the walk in
 * first_in_dirs. Nothing is loaded here. An empty optional means nothing was found, except from
 * untrusted_reason, where it means no objection.
 */
#include "native/library_search.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <algorithm>
#include <array>
#include <functional>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <sys/utsname.h>
#endif

namespace ambrel::library_search {

namespace {

// Oldest library generation whose parameter records match whisper_abi.h.
constexpr std::array<int, 3> MIN_VERSION = {1, 8, 1};

QString join(const QString& base, const QString& sub)
{
    // An empty sub-folder stands for the base itself, so a list of sub-folders can include it.
    return sub.isEmpty() ? base : QDir(base).filePath(sub);
}

bool is_dir(const QString& path)
{
    return QFileInfo(path).isDir();
}

}  // namespace

QString os_name()
{
    const QString kernel = QSysInfo::kernelType().toLower();
    return kernel == QLatin1String("winnt") ? QStringLiteral("windows") : kernel;
}

QString machine_name()
{
#ifdef Q_OS_WIN
    return qEnvironmentVariable("PROCESSOR_ARCHITECTURE").toLower();
#else
    utsname info{};
    // On failure the machine part is empty, and the tag then ends in its dash.
    if (uname(&info) != 0)
        return {};
    return QString::fromLocal8Bit(info.machine).toLower();
#endif
}

QString platform_tag(const QString& os, const QString& machine)
{
    // Lower case on both sides keeps one spelling per platform: "Linux" and "x86_64" give
    // "linux-x86_64".
    return os.toLower() + QLatin1Char('-') + machine.toLower();
}

QString platform_tag()
{
    return platform_tag(os_name(), machine_name());
}

QStringList library_suffixes(const QString& os)
{
    const QString name = os.toLower();
    if (name == QLatin1String("windows"))
        return {QStringLiteral(".dll")};
    // The order is a preference: find_library tries .dylib before .so.
    if (name == QLatin1String("darwin"))
        return {QStringLiteral(".dylib"), QStringLiteral(".so")};
    return {QStringLiteral(".so")};
}

QStringList stem_variants(const QString& stem)
{
    QStringList variants{stem};
    // The given spelling stays first: "libabc" gives "libabc", "abc", and "abc" gives "abc",
    // "libabc". A bare "lib" is not stripped, since that would leave an empty stem matching far
    // too much.
    if (stem.startsWith(QLatin1String("lib")) && stem.size() > 3)
        variants << stem.mid(3);
    else
        variants << QStringLiteral("lib") + stem;
    variants.removeDuplicates();
    return variants;
}

namespace {

// The folders of a library search in its order: stem variants first, sub-folders
// second, existing ones only; the first answer `look` gives ends the search.
std::optional<QString> first_in_dirs(const QString& base, const QStringList& subdirs, const QString& stem,
                                     const std::function<std::optional<QString>(const QDir&, const QString&)>& look)
{
    // With stem "abc" and sub-folders "" and "bin", "abc" is looked for in both folders before
    // "libabc" is tried in either.
    for (const QString& variant : stem_variants(stem)) {
        for (const QString& sub : subdirs) {
            const QString dir = join(base, sub);
            if (!is_dir(dir))
                continue;
            if (auto found = look(QDir(dir), variant))
                return found;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> find_library(const QString& base, const QStringList& subdirs,
                                    const QString& stem, const QStringList& suffixes)
{
    return first_in_dirs(base, subdirs, stem, [&](const QDir& dir, const QString& variant) -> std::optional<QString> {
        for (const QString& suffix : suffixes) {
            const QString exact = dir.filePath(variant + suffix);
            if (QFileInfo(exact).isFile())
                return exact;
        }
        // Reached only when no suffix gave an exact name in this folder. It accepts versioned
        // names such as "libabc.so.1", and sorting makes the choice repeatable: that one wins over
        // "libabc.so.2".
        for (const QString& suffix : suffixes) {
            QStringList names = dir.entryList({variant + suffix + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
            // Plain code-point order, independent of locale.
            std::sort(names.begin(), names.end());
            if (!names.isEmpty())
                return dir.filePath(names.constFirst());
        }
        return std::nullopt;
    });
}

std::optional<QString> find_backend_variants(const QString& base, const QStringList& subdirs,
                                             const QString& stem, const QStringList& suffixes)
{
    return first_in_dirs(base, subdirs, stem, [&](const QDir& dir, const QString& variant) -> std::optional<QString> {
        for (const QString& suffix : suffixes) {
            // Stem "abc" matches "libabc-x.so" through its second variant. The answer is the
            // folder, not a file, since several variants may lie side by side.
            if (!dir.entryList({variant + QStringLiteral("-*") + suffix}, QDir::Files).isEmpty())
                return dir.path();
        }
        return std::nullopt;
    });
}

QStringList search_dirs(const SearchInputs& in)
{
    QStringList dirs;
    const QString package_tail = QStringLiteral("ambrel_desktop/native/lib/") + in.platform_tag;

    // First, so it goes before the built-in places, and taken as it stands, without the platform
    // tag.
    if (in.env_dir && !in.env_dir->isEmpty())
        dirs << *in.env_dir;
    dirs << QDir(in.prefix).filePath(QStringLiteral("lib/") + in.platform_tag);
    // Where the build and the package put the bundled libraries: a folder of
    // Ambrel's own, never one the system's loader searches.
    dirs << QDir(in.prefix).filePath(QStringLiteral("lib/ambrel/") + in.platform_tag);
    if (in.bundle_dir)
        dirs << QDir(*in.bundle_dir).filePath(package_tail);
    dirs << QDir(in.exe_dir).filePath(package_tail);
    // Keeps the first of equal entries, so the order of preference survives.
    dirs.removeDuplicates();
    return dirs;
}

std::optional<QString> bundle_data_dir(const QString& exe_dir, const QString& appimage,
                                       const QString& appdir)
{
    // Both values are needed; one alone falls through to the folder test below.
    if (!appimage.isEmpty() && !appdir.isEmpty())
        return appdir;
    const QDir macos(QDir::cleanPath(exe_dir));
    const QString contents = QFileInfo(macos.absolutePath()).path();
    // For "/x/A.app/Contents/MacOS" all three tests hold and the answer is
    // "/x/A.app/Contents/Resources".
    if (macos.dirName() == QLatin1String("MacOS")
        && QFileInfo(contents).fileName() == QLatin1String("Contents")
        && QFileInfo(contents).path().endsWith(QLatin1String(".app")))
        return QDir(contents).filePath(QStringLiteral("Resources"));
    return std::nullopt;
}

std::optional<QString> untrusted_reason(const QString& library_path, unsigned uid)
{
#ifdef Q_OS_WIN
    Q_UNUSED(library_path);
    Q_UNUSED(uid);
    return std::nullopt;
#else
    // Resolves symbolic links, so the real file and its real parents are examined. The absolute
    // path also lets the climb below end at "/".
    QString path = QFileInfo(library_path).canonicalFilePath();
    if (path.isEmpty())
        return std::nullopt;  // gone: the loader says so itself
    // The file and the folder holding it must be the user's or root's alone; a
    // folder further up may be a sticky one, where nobody replaces another's entry.
    bool holding = true;
    for (;;) {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return QStringLiteral("%1 cannot be examined").arg(path);
        if (info.st_uid != uid && info.st_uid != 0)
            return QStringLiteral("%1 belongs to another user").arg(path);
        const bool shared = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        // As the folder holding the library, one with mode 1777 is refused; further up, its sticky
        // bit lets it pass.
        if (shared && (holding || (info.st_mode & S_ISVTX) == 0))
            return QStringLiteral("%1 can be written by group or others").arg(path);
        // The file leaves the flag set, so the strict rule still covers its folder; it is dropped
        // once that folder has passed.
        if (S_ISDIR(info.st_mode))
            holding = false;
        if (path == QLatin1String("/"))
            return std::nullopt;
        path = QFileInfo(path).path();
    }
#endif
}

bool version_supported(const QString& version)
{
    return version_at_least(version, MIN_VERSION);
}

bool version_at_least(const QString& version, std::array<int, 3> least)
{
    static const QRegularExpression leading(QStringLiteral(R"(^(\d+)(?:\.(\d+))?(?:\.(\d+))?)"));
    const QRegularExpressionMatch m = leading.match(version.trimmed());
    if (!m.hasMatch())
        return false;
    std::array<int, 3> found{};
    for (int i = 0; i < 3; ++i)
        found[i] = m.captured(i + 1).toInt();  // an absent part counts as 0
    // Compares number by number from the left: 1.10.0 is above 1.8.1, while "1.8" becomes 1.8.0
    // and falls below it.
    return found >= least;
}

}  // namespace ambrel::library_search
