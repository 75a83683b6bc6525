#pragma once

// Where the speech libraries are looked for, and how one library file is picked
// in a folder. Everything the answer depends on is an argument, so each rule can
// be checked without the running process's own location or environment.

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace ambrel::library_search {

// Lower-case operating system name: "linux", "darwin", "windows", ...
QString os_name();
// Machine name as the operating system reports it (uname), lower case.
QString machine_name();
// "<os>-<machine>", e.g. "linux-x86_64".
QString platform_tag(const QString& os, const QString& machine);
QString platform_tag();

// ".dll" on windows; ".dylib" then ".so" on darwin; ".so" elsewhere.
QStringList library_suffixes(const QString& os);

// "libggml" -> {"libggml", "ggml"}; "whisper" -> {"whisper", "libwhisper"}.
QStringList stem_variants(const QString& stem);

// Variants first, sub-directories second ("" is the base itself), suffixes
// third; an exact name wins over versioned names ("libwhisper.so.1"), which
// are taken in name order.
std::optional<QString> find_library(const QString& base, const QStringList& subdirs,
                                    const QString& stem, const QStringList& suffixes);

// The folder holding run-time variants of a backend module ("libggml-cpu-haswell.so"
// for the stem "libggml-cpu"), searched like find_library; none when there are none.
std::optional<QString> find_backend_variants(const QString& base, const QStringList& subdirs,
                                             const QString& stem, const QStringList& suffixes);

struct SearchInputs {
    std::optional<QString> env_dir;     // AMBREL_WHISPER_LIB_DIR, used unchanged when non-empty
    QString prefix;                     // P: the folder above the executable's folder
    QString exe_dir;                    // the executable's folder, links resolved
    std::optional<QString> bundle_dir;  // unpacked data of a self-contained bundle
    QString platform_tag;
};

// The ordered search list, without exact duplicates: every folder a set of
// libraries may lie in, whether it exists or not, so that a failed search can
// name each place it looked.
QStringList search_dirs(const SearchInputs& in);

// Data folder of a self-contained bundle: $APPDIR of an AppImage (both
// $APPIMAGE and $APPDIR set), or X.app/Contents/Resources when the executable
// lies in X.app/Contents/MacOS.
std::optional<QString> bundle_data_dir(const QString& exe_dir, const QString& appimage,
                                       const QString& appdir);

// Why a library file (or a folder of modules) may not be loaded, as the dynamic
// loader treats insecure paths: it, its folder or a folder above belongs to neither
// `uid` nor root, or can be written by group or others (a sticky folder above the
// one holding it excepted, as /tmp). None when it may be loaded. Links are followed.
std::optional<QString> untrusted_reason(const QString& path, unsigned uid);

// Leading numbers of a version text ("1.9.3", "1.9.3-dev") at least 1.8.1.
bool version_supported(const QString& version);
// The same against another least version, as {major, minor, patch}.
bool version_at_least(const QString& version, std::array<int, 3> least);

}  // namespace ambrel::library_search
