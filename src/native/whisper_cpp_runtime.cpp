/*
 * Finds the whisper.cpp shared libraries on disk, opens them and hands out model contexts built on
 * them. The constructor does all the loading: it tries the search folders in order, keeps the
 * first whose libraries open, then binds the functions, first the required Whisper ones and then
 * the optional Parakeet ones, and last registers the compute backends. Later steps read the
 * handles that earlier ones stored, so the order matters. A shortfall on the Whisper side throws
 * and no runtime comes to exist, while one on the Parakeet side is kept as a text and reported
 * when Parakeet is asked for. Context creation tries the GPU where there is one and falls back to
 * the CPU once.
 */
#include "native/whisper_cpp_runtime.h"

#include "native/library_search.h"
#include "native/parakeet_context.h"
#include "native/whisper_context.h"
#include "native/whisper_runtime_error.h"
#include "utils/install_layout.h"
#include "utils/log_categories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <array>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace ambrel {

namespace {

// The ggml libraries of a whisper.cpp build tree lie under ggml/src (1.9.0 and
// older) or bin (1.9.1 and newer); an installed tree keeps them in one folder.
const QStringList GGML_SUBDIRS = {QString(), QStringLiteral("ggml/src"), QStringLiteral("bin")};
// In a build tree the CUDA backend has a folder of its own below the other ggml libraries.
const QStringList CUDA_SUBDIRS = {QString(), QStringLiteral("ggml/src/ggml-cuda"),
                                  QStringLiteral("bin")};
const QStringList WHISPER_SUBDIRS = {QString(), QStringLiteral("src"), QStringLiteral("bin")};

// Serves the messages only; the decision is made by library_search::version_supported, so the two
// have to change together.
const char* const MIN_VERSION_TEXT = "1.8.1";
// The first release whose Parakeet records parakeet_abi.h mirrors.
constexpr std::array<int, 3> PARAKEET_MIN_VERSION = {1, 9, 3};
// The same release as the array above, worded for messages; keep them equal.
const char* const PARAKEET_MIN_VERSION_TEXT = "1.9.3";


// ggml_backend_dev_type's GPU kinds.
constexpr int GGML_DEVICE_TYPE_GPU = 1;
// Integrated graphics, which _load_backends counts as a GPU just like the kind above.
constexpr int GGML_DEVICE_TYPE_IGPU = 2;

// Loads with global symbol visibility, so that each library finds the symbols
// of those loaded before it. Throws std::runtime_error with the loader's text.
void* open_global(const QString& path)
{
#ifdef Q_OS_WIN
    // A QString holds UTF-16, which is what wchar_t is on Windows, so the cast needs no
    // conversion. The temporary string lives until the call has returned.
    HMODULE handle = LoadLibraryW(reinterpret_cast<const wchar_t*>(
        QDir::toNativeSeparators(path).utf16()));
    if (!handle) {
        wchar_t* text = nullptr;
        // The system allocates the text, and inserts are ignored because some messages contain
        // placeholders for which no arguments are given here. If the call fails, text stays null
        // and the fallback wording is used.
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                           | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, GetLastError(), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        const QString message = text ? QString::fromWCharArray(text).trimmed()
                                     : QStringLiteral("cannot load ") + path;
        // Pairs with the allocation made by FormatMessageW; a null pointer is accepted. The
        // message was copied into a QString before.
        LocalFree(text);
        throw std::runtime_error(message.toStdString());
    }
    return handle;
#else
    // RTLD_NOW resolves the functions at once, so a library that does not match its dependencies
    // fails here with a message instead of ending the process at some later call.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        // Reading the error also clears it, so it is fetched once and kept.
        const char* text = dlerror();
        throw std::runtime_error(text ? text : "cannot load " + path.toStdString());
    }
    return handle;
#endif
}

// The effective user, since that is whose rights a loaded library runs with. Windows has no such
// number, and 0 is passed on there.
unsigned own_uid()
{
#ifdef Q_OS_WIN
    return 0;
#else
    return ::geteuid();
#endif
}

// Gives back one reference. The loader counts them, so a library that something else still holds
// stays mapped.
void close_library(void* handle)
{
#ifdef Q_OS_WIN
    FreeLibrary(static_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}

// Null when the name is not exported; bind_one turns that into false.
void* resolve(void* handle, const char* name)
{
#ifdef Q_OS_WIN
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

// Takes the function type from the slot, so a slot declared with the wrong signature is not
// noticed here. The slot is overwritten on failure too: a missing name leaves null, whatever was
// there before.
template <typename Fn>
bool bind_one(void* handle, Fn& slot, const char* name)
{
    slot = reinterpret_cast<Fn>(resolve(handle, name));
    return slot != nullptr;
}

// The libraries' own messages (model loading, timings, backend notes) would go to
// standard error; they pass through this category instead, at debug level (warnings
// and errors at info), so they show only when asked for. A line may come in pieces.
void route_library_log(int level, const char* text, void*) noexcept
{
    // One buffer for each thread, so pieces of lines written by two threads at once do not mix. It
    // keeps an unfinished line from one call to the next.
    thread_local QByteArray pending;
    // Starts at info, which sends a continuation with no line before it to debug level.
    thread_local int line_level = 2;
    try {
        if (level != 5)  // 5 continues the line before
            line_level = level;
        if (text)
            pending.append(text);
        qsizetype end;
        // One call may complete several lines: "a\nb\nc" logs a and b, and c waits for the next
        // piece. Decoding whole lines also keeps a character intact that was split between two
        // pieces.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (line.isEmpty())
                continue;
            // Levels 3 and 4 are warnings and errors. The level is that of the last piece that was
            // not a continuation.
            if (line_level >= 3)
                qCInfo(lcWhisperRuntime).noquote() << line;
            else
                qCDebug(lcWhisperRuntime).noquote() << line;
        }
    } catch (...) {
        // The caller is C code, through which no exception may pass, so the text gathered so far
        // is given up instead.
        pending.clear();
    }
}

}  // namespace

// An empty list counts as no list, so it selects the default folders and not a search of nothing.
// Duplicates go without changing the order, as the first mention stays. When the constructor
// returns, the Whisper functions are bound.
WhisperCppRuntime::WhisperCppRuntime(std::optional<QStringList> search_dirs)
    : search_dirs_(search_dirs && !search_dirs->isEmpty() ? *search_dirs : default_search_dirs())
{
    search_dirs_.removeDuplicates();
    _load();
}

// Releases no library handle: the libraries stay loaded, and with them the log function they were
// given.
WhisperCppRuntime::~WhisperCppRuntime() = default;

// Only gathers the inputs; the order of the folders is decided in library_search::search_dirs. An
// empty environment variable is treated like an unset one.
QStringList WhisperCppRuntime::default_search_dirs()
{
    library_search::SearchInputs in;
    if (const QString env = qEnvironmentVariable("AMBREL_WHISPER_LIB_DIR"); !env.isEmpty())
        in.env_dir = env;
    in.prefix = install_layout::prefix();
    in.exe_dir = install_layout::executable_dir();
    // APPIMAGE and APPDIR are set by the AppImage runtime when the program was started from such a
    // bundle.
    in.bundle_dir = library_search::bundle_data_dir(in.exe_dir, qEnvironmentVariable("APPIMAGE"),
                                                    qEnvironmentVariable("APPDIR"));
    in.platform_tag = library_search::platform_tag();
    return library_search::search_dirs(in);
}

// Members are written only after a whole folder has opened, so a folder that fails leaves nothing
// behind but its entry in the list of failures. An exception from the binding steps is not caught
// here and leaves the constructor.
void WhisperCppRuntime::_load()
{
    const QStringList suffixes = library_search::library_suffixes(library_search::os_name());
    // A folder the user names is taken as it is, as the loader takes LD_LIBRARY_PATH.
    const QString named_dir = qEnvironmentVariable("AMBREL_WHISPER_LIB_DIR");
    QStringList failures;
    for (const QString& base : search_dirs_) {
        LoadedSet set;
        try {
            // The texts are compared, not the folders: with the variable set to /opt/w, the entry
            // /opt/w skips the ownership check, while another spelling of the same folder is still
            // checked.
            set = _load_from_path(base, suffixes, base != named_dir);
        } catch (const std::exception& e) {
            failures << base + QStringLiteral(": ") + QString::fromUtf8(e.what());
            continue;
        }
        // Stored before binding, because _bind and _load_backends look up their functions through
        // these members.
        lib_ = set.whisper;
        parakeet_lib_ = set.parakeet;
        if (set.parakeet_problem)
            parakeet_problem_ = *set.parakeet_problem;
        dependencies_ = set.dependencies;
        library_dir_ = base;
        has_cuda_ = set.has_cuda;
        qCInfo(lcWhisperRuntime).noquote()
            << QStringLiteral("Loaded whisper.cpp runtime from %1").arg(base);
        // A library that loads but does not fit ends the search: another folder
        // would not make this one usable, and the message says what is wrong.
        _bind(base);
        // Comes after _bind, so a folder whose Whisper library does not fit is refused first. This
        // step records its problems instead of throwing.
        _bind_parakeet(base);
        // Runs last so that messages from the backends already pass through the log function
        // installed by _bind, and before any context can be created.
        _load_backends(base, set.backend_dir);
        return;
    }
    // Reached only when no folder opened; the message gives the reason for each one tried.
    throw WhisperRuntimeError(QStringLiteral("Unable to locate whisper.cpp shared libraries. Checked: ")
                              + failures.join(QStringLiteral(", ")) + QStringLiteral(". ")
                              + QLatin1String(LIBRARY_SEARCH_HINT));
}

// Opens one folder's libraries and returns the handles, or throws with the reason why the folder
// cannot serve. It changes no member of the runtime.
WhisperCppRuntime::LoadedSet WhisperCppRuntime::_load_from_path(const QString& base, const QStringList& suffixes,
                                                                 bool check_ownership)
{
    if (!QFileInfo(base).isDir())
        throw std::runtime_error("path does not exist");

    // Dependency order: each library needs the ones before it already loaded,
    // as none of them carries a run path. They are loaded for all to see: a folder
    // that fails half-way closes what it opened, or the next folder's libraries
    // would bind to these copies, two builds mixed.
    LoadedSet set;
    // Runs when an exception leaves the function before dismiss() below. It closes the newest
    // first, since later libraries use the earlier ones, and it is declared after the set so that
    // the set still exists when it runs.
    auto close_opened = qScopeGuard([&set] {
        for (auto it = set.dependencies.crbegin(); it != set.dependencies.crend(); ++it)
            close_library(*it);
    });
    // A library planted by another user would run its constructors as this one.
    const auto trusted = [check_ownership](const QString& path) {
        if (!check_ownership)
            return path;
        // For the ggml and whisper libraries this rejects the whole folder; for Parakeet, whose
        // call sits in its own try block, only that library.
        if (const std::optional<QString> why = library_search::untrusted_reason(path, own_uid()))
            throw std::runtime_error(QStringLiteral("not loaded, %1").arg(*why).toStdString());
        // Handing the path back lets the check wrap the argument of open_global, so it happens
        // before the loader runs any of the library's code.
        return path;
    };
    for (const char* stem : {"libggml-base", "libggml-cpu", "libggml"}) {
        const auto path = library_search::find_library(base, GGML_SUBDIRS, QLatin1String(stem),
                                                       suffixes);
        if (!path) {
            // A build with run-time CPU variants has no plain libggml-cpu: ggml
            // loads the variant that fits the processor (see _load_backends).
            if (qstrcmp(stem, "libggml-cpu") == 0) {
                // The variants are only located, not opened. Their folder is remembered, and the
                // loop goes on to libggml without a CPU library.
                if (auto dir = library_search::find_backend_variants(base, GGML_SUBDIRS,
                                                                     QLatin1String(stem), suffixes)) {
                    set.backend_dir = *dir;
                    continue;
                }
            }
            throw std::runtime_error(QStringLiteral("%1 not found under %2")
                                         .arg(QLatin1String(stem), base)
                                         .toStdString());
        }
        // A plain build: the folder in which libggml was found serves for backend modules as well,
        // for example base/bin. A variant folder found earlier takes precedence.
        if (qstrcmp(stem, "libggml") == 0 && set.backend_dir.isEmpty())
            set.backend_dir = QFileInfo(*path).absolutePath();
        set.dependencies << open_global(trusted(*path));
    }
    // Having no CUDA library is fine, but one that is there and does not open, say because the
    // driver is absent, throws and rejects the folder.
    if (const auto cuda = library_search::find_library(base, CUDA_SUBDIRS,
                                                       QStringLiteral("libggml-cuda"), suffixes)) {
        set.dependencies << open_global(trusted(*cuda));
        set.has_cuda = true;
    }
    const auto whisper = library_search::find_library(base, WHISPER_SUBDIRS,
                                                      QStringLiteral("libwhisper"), suffixes);
    if (!whisper)
        throw std::runtime_error(
            QStringLiteral("libwhisper not found under %1").arg(base).toStdString());
    // Opened after the ggml libraries it needs. The handle stays out of the dependencies, where
    // only ggml functions are looked up.
    set.whisper = open_global(trusted(*whisper));
    // ggml opens the modules in this folder by itself, without passing them through the check
    // above, so the folder is checked here. Only the exception matters; the returned path is not
    // needed.
    if (!set.backend_dir.isEmpty())
        trusted(set.backend_dir);
    // From here on the folder counts as usable, and trouble with the optional library must not
    // close what Whisper needs.
    close_opened.dismiss();
    // Optional: without it the folder serves every Whisper model all the same.
    const auto parakeet = library_search::find_library(base, WHISPER_SUBDIRS, QStringLiteral("libparakeet"), suffixes);
    if (!parakeet) {
        set.parakeet_problem = QStringLiteral("libparakeet is not under %1").arg(base);
        return set;
    }
    try {
        // A failure becomes a text and leaves the handle null, which is how _bind_parakeet knows
        // that there is nothing to bind.
        set.parakeet = open_global(trusted(*parakeet));
    } catch (const std::exception& e) {
        set.parakeet_problem = QStringLiteral("%1: %2").arg(*parakeet, QString::fromUtf8(e.what()));
    }
    return set;
}

// Works on a local table and stores it at the very end. If anything throws before, api_ keeps its
// null slots, which api() takes as not loaded.
void WhisperCppRuntime::_bind(const QString& dir)
{
    // The parameter records cross by value, so an older generation with another
    // layout must be refused before any of them is exchanged.
    WhisperApi api;
    // This function takes no record and returns a plain pointer, so it can be called whatever the
    // layout of the others.
    if (!bind_one(lib_, api.whisper_version, "whisper_version"))
        throw WhisperRuntimeError(
            QStringLiteral("whisper.cpp under %1 has no whisper_version, so it is older than %2; "
                           "%2 or newer is required")
                .arg(dir, QLatin1String(MIN_VERSION_TEXT)));
    const char* raw_version = api.whisper_version();
    const QString version = raw_version ? QString::fromUtf8(raw_version) : QString();
    if (!library_search::version_supported(version))
        throw WhisperRuntimeError(
            QStringLiteral("whisper.cpp under %1 reports version \"%2\"; %3 or newer is required")
                .arg(dir, version, QLatin1String(MIN_VERSION_TEXT)));

    // Generic because the slots differ in type. The first missing name throws and so ends the
    // search for a library.
    auto require = [&](auto& slot, const char* name) {
        if (!bind_one(lib_, slot, name))
            throw WhisperRuntimeError(QStringLiteral("whisper.cpp under %1 does not export %2")
                                          .arg(dir, QLatin1String(name)));
    };
    require(api.whisper_context_default_params, "whisper_context_default_params");
    require(api.whisper_full_default_params, "whisper_full_default_params");
    require(api.whisper_init_from_file_with_params, "whisper_init_from_file_with_params");
    require(api.whisper_free, "whisper_free");
    require(api.whisper_full, "whisper_full");
    require(api.whisper_reset_timings, "whisper_reset_timings");
    require(api.whisper_full_n_segments, "whisper_full_n_segments");
    require(api.whisper_full_get_segment_t0, "whisper_full_get_segment_t0");
    require(api.whisper_full_get_segment_t1, "whisper_full_get_segment_t1");
    require(api.whisper_full_get_segment_text, "whisper_full_get_segment_text");
    // The result is ignored on purpose: a missing function leaves a null slot, which is tested
    // before use below.
    bind_one(lib_, api.whisper_log_set, "whisper_log_set");
    if (!bind_one(lib_, api.whisper_full_lang_id, "whisper_full_lang_id")
        || !bind_one(lib_, api.whisper_lang_str, "whisper_lang_str")) {
        // One of the pair may have been found. Neither is useful without the other, as an id needs
        // its text, so both are cleared.
        api.whisper_full_lang_id = nullptr;
        api.whisper_lang_str = nullptr;
    }
    _bind_voice_detection(api);
    _bind_tokens(api);
    // Which ggml library exports this function depends on the build, so they are asked in turn and
    // the first that has it wins.
    for (void* dependency : dependencies_) {
        if (bind_one(dependency, api.ggml_log_set, "ggml_log_set"))
            break;
    }
    // The user data is null because route_library_log does not use it. Both setters are called, as
    // whisper and ggml each keep a callback of their own.
    if (api.whisper_log_set)
        api.whisper_log_set(&route_library_log, nullptr);
    if (api.ggml_log_set)
        api.ggml_log_set(&route_library_log, nullptr);
    api_ = api;
}

// Throws nothing for an unfit library: it records the reason and clears parakeet_lib_, and
// parakeet() then returns that reason. Whisper models are not affected.
void WhisperCppRuntime::_bind_parakeet(const QString& dir)
{
    if (!parakeet_lib_)
        return;
    // Its records cross by value too: an older generation is refused before any call.
    ParakeetApi api;
    // A library without the function and one that returns null both end up with an empty version
    // text, which the check below judges.
    const char* raw_version = bind_one(parakeet_lib_, api.parakeet_version, "parakeet_version")
                                  ? api.parakeet_version()
                                  : nullptr;
    const QString version = raw_version ? QString::fromUtf8(raw_version) : QString();
    if (!library_search::version_at_least(version, PARAKEET_MIN_VERSION)) {
        parakeet_problem_ = QStringLiteral("libparakeet under %1 reports version \"%2\"; %3 or newer is required")
                                .arg(dir, version, QLatin1String(PARAKEET_MIN_VERSION_TEXT));
        parakeet_lib_ = nullptr;
        return;
    }
    // Unlike _bind, this gathers all the missing names, so the message shows the whole gap at
    // once.
    QStringList missing;
    auto require = [&](auto& slot, const char* name) {
        if (!bind_one(parakeet_lib_, slot, name))
            missing << QLatin1String(name);
    };
    require(api.parakeet_context_default_params, "parakeet_context_default_params");
    require(api.parakeet_full_default_params, "parakeet_full_default_params");
    require(api.parakeet_init_from_file_with_params, "parakeet_init_from_file_with_params");
    require(api.parakeet_free, "parakeet_free");
    require(api.parakeet_full, "parakeet_full");
    require(api.parakeet_full_n_segments, "parakeet_full_n_segments");
    require(api.parakeet_full_n_tokens, "parakeet_full_n_tokens");
    require(api.parakeet_full_get_token_data, "parakeet_full_get_token_data");
    require(api.parakeet_token_to_str, "parakeet_token_to_str");
    require(api.parakeet_token_to_text, "parakeet_token_to_text");
    if (!missing.isEmpty()) {
        parakeet_problem_ = QStringLiteral("libparakeet under %1 does not export %2")
                                .arg(dir, missing.join(QStringLiteral(", ")));
        parakeet_lib_ = nullptr;
        return;
    }
    if (bind_one(parakeet_lib_, api.parakeet_log_set, "parakeet_log_set"))
        api.parakeet_log_set(&route_library_log, nullptr);
    // Stored only when complete, so parakeet() never hands out a table with a required slot empty.
    parakeet_api_ = api;
}

// Binds into a scratch table first. A library that has only some of these functions then leaves
// the caller's slots null, as has_voice_detection() expects.
void WhisperCppRuntime::_bind_voice_detection(WhisperApi& api) const
{
    WhisperApi found;
    // The chain stops at the first missing name, so later slots may not even be tried; the scratch
    // table is dropped in that case.
    const bool all = bind_one(lib_, found.whisper_vad_default_context_params, "whisper_vad_default_context_params")
                     && bind_one(lib_, found.whisper_vad_default_params, "whisper_vad_default_params")
                     && bind_one(lib_, found.whisper_vad_init_from_file_with_params,
                                 "whisper_vad_init_from_file_with_params")
                     && bind_one(lib_, found.whisper_vad_segments_from_samples, "whisper_vad_segments_from_samples")
                     && bind_one(lib_, found.whisper_vad_segments_n_segments, "whisper_vad_segments_n_segments")
                     && bind_one(lib_, found.whisper_vad_segments_get_segment_t0,
                                 "whisper_vad_segments_get_segment_t0")
                     && bind_one(lib_, found.whisper_vad_segments_get_segment_t1,
                                 "whisper_vad_segments_get_segment_t1")
                     && bind_one(lib_, found.whisper_vad_free_segments, "whisper_vad_free_segments")
                     && bind_one(lib_, found.whisper_vad_free, "whisper_vad_free");
    if (!all)
        return;
    // Copied slot by slot, because assigning the whole scratch table would wipe the functions
    // _bind has already put into api.
    api.whisper_vad_default_context_params = found.whisper_vad_default_context_params;
    api.whisper_vad_default_params = found.whisper_vad_default_params;
    api.whisper_vad_init_from_file_with_params = found.whisper_vad_init_from_file_with_params;
    api.whisper_vad_segments_from_samples = found.whisper_vad_segments_from_samples;
    api.whisper_vad_segments_n_segments = found.whisper_vad_segments_n_segments;
    api.whisper_vad_segments_get_segment_t0 = found.whisper_vad_segments_get_segment_t0;
    api.whisper_vad_segments_get_segment_t1 = found.whisper_vad_segments_get_segment_t1;
    api.whisper_vad_free_segments = found.whisper_vad_free_segments;
    api.whisper_vad_free = found.whisper_vad_free;
}

void WhisperCppRuntime::_bind_tokens(WhisperApi& api) const
{
    // Without them the text is all the same, only its words carry no times.
    WhisperApi found;
    // The same approach as for voice detection: one missing function and the segments come without
    // tokens, because has_tokens() stays false.
    if (!bind_one(lib_, found.whisper_full_n_tokens, "whisper_full_n_tokens")
        || !bind_one(lib_, found.whisper_full_get_token_data, "whisper_full_get_token_data")
        || !bind_one(lib_, found.whisper_full_get_token_text, "whisper_full_get_token_text")
        || !bind_one(lib_, found.whisper_token_eot, "whisper_token_eot"))
        return;
    api.whisper_full_n_tokens = found.whisper_full_n_tokens;
    api.whisper_full_get_token_data = found.whisper_full_get_token_data;
    api.whisper_full_get_token_text = found.whisper_full_get_token_text;
    api.whisper_token_eot = found.whisper_token_eot;
}

// Makes sure that ggml has at least one device to compute on, then notes their names and whether
// one is a GPU. The second argument is the folder to load modules from.
void WhisperCppRuntime::_load_backends(const QString& dir, const QString& backend_dir)
{
    // ggml's device registry; absent from libraries older than its backend modules.
    using CountFn = size_t (*)();
    using GetFn = void* (*)(size_t);
    using TextFn = const char* (*)(void*);
    using TypeFn = int (*)(void*);
    using LoadAllFn = void (*)(const char*);
    CountFn dev_count = nullptr;
    GetFn dev_get = nullptr;
    TextFn dev_name = nullptr;
    TextFn dev_description = nullptr;
    TypeFn dev_type = nullptr;
    LoadAllFn load_all = nullptr;
    // The functions may be spread over several ggml libraries, so each name is looked for in all
    // of them. A name found nowhere leaves its slot null.
    auto find = [this](auto& slot, const char* name) {
        for (void* dependency : dependencies_) {
            if (bind_one(dependency, slot, name))
                return;
        }
    };
    find(dev_count, "ggml_backend_dev_count");
    find(dev_get, "ggml_backend_dev_get");
    find(dev_name, "ggml_backend_dev_name");
    find(dev_description, "ggml_backend_dev_description");
    find(dev_type, "ggml_backend_dev_type");
    find(load_all, "ggml_backend_load_all_from_path");
    // The description and the module loader can be done without. If one of the others is missing,
    // the devices stay unlisted and no GPU is noted, so only a CUDA library can then turn the GPU
    // on.
    if (!dev_count || !dev_get || !dev_name || !dev_type)
        return;

    // Backends built as modules register only when asked to; without one the
    // first context would abort the whole process.
    if (dev_count() == 0 && load_all)
        load_all(QFile::encodeName(backend_dir.isEmpty() ? dir : backend_dir).constData());
    // Counted again, since the call above may have registered devices. Throwing here turns a later
    // abort of the process into an error that can be shown.
    if (dev_count() == 0)
        throw WhisperRuntimeError(
            QStringLiteral("whisper.cpp under %1 has no compute backend that runs on this "
                           "processor (no libggml-cpu variant fits it)")
                .arg(dir));

    for (size_t i = 0; i < dev_count(); ++i) {
        void* device = dev_get(i);
        const int type = dev_type(device);
        const char* name = dev_name(device);
        // May be null in two ways, with the function absent or with no text given; both end in
        // empty brackets below.
        const char* description = dev_description ? dev_description(device) : nullptr;
        // One such device is enough; which one it is does not matter here, as contexts ask for
        // device 0.
        if (type == GGML_DEVICE_TYPE_GPU || type == GGML_DEVICE_TYPE_IGPU)
            has_gpu_ = true;
        // Both texts go into a single arg call, so a percent sign in a device name is not taken
        // for a placeholder.
        devices_ << QStringLiteral("%1 (%2)").arg(QString::fromUtf8(name ? name : "?"),
                                                  QString::fromUtf8(description ? description : ""));
    }
    qCInfo(lcWhisperRuntime).noquote()
        << QStringLiteral("Compute devices: %1").arg(devices_.join(QStringLiteral(", ")));
}

void* WhisperCppRuntime::lib() const
{
    if (!lib_)
        throw WhisperRuntimeError(QStringLiteral("Whisper library is not loaded"));
    return lib_;
}

// whisper_full stands for the whole table: it is a required function, and the table is stored only
// after the required ones were bound.
const WhisperApi& WhisperCppRuntime::api() const
{
    if (!lib_ || !api_.whisper_full)
        throw WhisperRuntimeError(QStringLiteral("Whisper library is not loaded"));
    return api_;
}

Outcome<const ParakeetApi*> WhisperCppRuntime::parakeet() const
{
    if (!parakeet_lib_)
        return Failure::error(parakeet_problem_);
    // Points into this object, so it must not be used after the runtime is gone.
    return &parakeet_api_;
}

// Throws when the library is unusable or the model does not load on the CPU either; the caller
// never gets a null pointer.
std::unique_ptr<ParakeetContext> WhisperCppRuntime::create_parakeet_context(const QString& model_path,
                                                                           bool force_cpu)
{
    const Outcome<const ParakeetApi*> api = parakeet();
    if (!api)
        throw WhisperRuntimeError(QStringLiteral("Parakeet models cannot be loaded: %1").arg(api.error()));
    ParakeetContextParams params = (*api)->parakeet_context_default_params();
    // As for Whisper: written either way, so that the library picks no other accelerator.
    const bool use_gpu = has_gpu() && !force_cpu;
    params.use_gpu = use_gpu;
    // Device 0 also when the CPU is used; use_gpu is what decides.
    params.gpu_device = 0;
    void* ctx = (*api)->parakeet_init_from_file_with_params(QFile::encodeName(model_path).constData(), params);
    // Retries at most once: the second call passes force_cpu, so use_gpu is false there and this
    // branch cannot be taken again.
    if (!ctx && use_gpu) {
        qCWarning(lcWhisperRuntime).noquote() << QStringLiteral("Failed to initialise Parakeet on the GPU, retrying on CPU");
        return create_parakeet_context(model_path, true);
    }
    if (!ctx)
        throw WhisperRuntimeError(QStringLiteral("Failed to initialise Parakeet context"));
    return std::make_unique<ParakeetContext>(**api, ctx);
}

WhisperContextParams WhisperCppRuntime::context_default_params() const
{
    return api().whisper_context_default_params();
}

WhisperFullParams WhisperCppRuntime::full_default_params() const
{
    // The strategy argument makes the library fill in the members that suit greedy sampling;
    // transcribe then overrides its own choices in the copy.
    return api().whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
}

// Loads a model and wraps the result, and throws if that fails on the CPU as well. The file is
// read anew for the retry.
std::unique_ptr<WhisperContext> WhisperCppRuntime::create_context(const QString& model_path,
                                                                   bool force_cpu)
{
    WhisperContextParams params = context_default_params();
    // The CUDA flag is asked too because a library without the device registry never sets the GPU
    // one.
    const bool use_gpu = (has_cuda_ || has_gpu_) && !force_cpu;
    // Written either way: without the CUDA backend the library must not pick
    // another accelerator it may have been built with.
    params.use_gpu = use_gpu;
    params.gpu_device = 0;

    // Kept in a variable because the library is given a bare pointer into these bytes, which have
    // to last through the call.
    const QByteArray path = QFile::encodeName(model_path);
    void* ctx = api().whisper_init_from_file_with_params(path.constData(), params);
    // A null context with the GPU on may come from the device, for instance from too little
    // memory, or from the model file. The CPU attempt tells them apart: a bad file fails there as
    // well and ends in the exception below.
    if (!ctx && use_gpu) {
        qCWarning(lcWhisperRuntime).noquote()
            << QStringLiteral("Failed to initialise %1 whisper context, retrying on CPU")
                   .arg(has_cuda_ ? QStringLiteral("CUDA") : QStringLiteral("GPU"));
        return create_context(model_path, true);
    }
    if (!ctx)
        throw WhisperRuntimeError(QStringLiteral("Failed to initialise whisper context"));
    // The context frees the model through its reference to this runtime, so it has to be destroyed
    // before the runtime is.
    return std::make_unique<WhisperContext>(*this, ctx);
}

}  // namespace ambrel
