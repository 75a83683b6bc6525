#pragma once

// Public contract of the runtime loader (implementation in whisper_cpp_runtime.cpp).
// The binding's private members may change; these operations are what the engine uses.

#include "native/parakeet_abi.h"
#include "native/whisper_abi.h"
#include "utils/outcome.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace ambrel {

class ParakeetContext;
class WhisperContext;

class WhisperCppRuntime {
public:
    // Loads the libraries from the first search directory that holds a usable
    // set; an absent or empty list means the default search directories.
    // Throws WhisperRuntimeError.
    explicit WhisperCppRuntime(std::optional<QStringList> search_dirs = std::nullopt);
    ~WhisperCppRuntime();
    WhisperCppRuntime(const WhisperCppRuntime&) = delete;
    WhisperCppRuntime& operator=(const WhisperCppRuntime&) = delete;

    static QStringList default_search_dirs();

    void* lib() const;  // throws "Whisper library is not loaded"
    bool has_cuda() const { return has_cuda_; }
    // A GPU device of any backend (CUDA, Vulkan, ...) that contexts may use.
    bool has_gpu() const { return has_cuda_ || has_gpu_; }
    // ggml's compute devices as "name (description)", when the library lists them.
    QStringList devices() const { return devices_; }
    std::optional<QString> library_dir() const { return library_dir_; }

    WhisperContextParams context_default_params() const;
    WhisperFullParams full_default_params() const;
    const WhisperApi& api() const;  // throws "Whisper library is not loaded"

    // Loads a model; on CUDA when present, with one CPU retry. Throws WhisperRuntimeError.
    std::unique_ptr<WhisperContext> create_context(const QString& model_path, bool force_cpu = false);

    // The second recogniser's library, found beside libwhisper; optional, so a
    // folder without it (or with one that does not fit) still runs every Whisper
    // model, and this says why Parakeet models cannot load there.
    Outcome<const ParakeetApi*> parakeet() const;
    // Loads a Parakeet model, on the GPU as Whisper models are. Throws WhisperRuntimeError.
    std::unique_ptr<ParakeetContext> create_parakeet_context(const QString& model_path, bool force_cpu = false);

private:
    // Libraries of one search directory, in load order.
    struct LoadedSet {
        void* whisper = nullptr;
        void* parakeet = nullptr;
        std::optional<QString> parakeet_problem;  // why `parakeet` is absent
        QList<void*> dependencies;
        bool has_cuda = false;
        QString backend_dir;  // where ggml's backend modules lie
    };

    void _load();
    // Throws std::runtime_error with the per-directory failure text. With
    // `check_ownership`, a library someone else could have put there is refused.
    static LoadedSet _load_from_path(const QString& base, const QStringList& suffixes, bool check_ownership);
    void _bind(const QString& dir);
    // The voice detector's functions, bound all together or not at all.
    void _bind_voice_detection(WhisperApi& api) const;
    // The token functions, bound all together or not at all.
    void _bind_tokens(WhisperApi& api) const;
    // Binds the Parakeet library's functions; a library that does not fit is left out.
    void _bind_parakeet(const QString& dir);
    // Registers ggml's backend modules when the library is built with them.
    void _load_backends(const QString& dir, const QString& backend_dir);

    QStringList search_dirs_;
    void* lib_ = nullptr;
    QList<void*> dependencies_;  // kept for the life of the process, never unloaded
    WhisperApi api_;
    void* parakeet_lib_ = nullptr;
    ParakeetApi parakeet_api_;
    QString parakeet_problem_;
    bool has_cuda_ = false;
    bool has_gpu_ = false;
    QStringList devices_;
    std::optional<QString> library_dir_;
};

}  // namespace ambrel
