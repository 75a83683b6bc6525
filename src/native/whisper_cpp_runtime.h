#pragma once

// Public contract of the runtime loader (implementation in whisper_cpp_runtime.cpp).
// The binding's private members may change; these operations are what the engine uses.

#include "native/whisper_abi.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace ambrel {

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

private:
    // Libraries of one search directory, in load order.
    struct LoadedSet {
        void* whisper = nullptr;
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
    // Registers ggml's backend modules when the library is built with them.
    void _load_backends(const QString& dir, const QString& backend_dir);

    QStringList search_dirs_;
    void* lib_ = nullptr;
    QList<void*> dependencies_;  // kept for the life of the process, never unloaded
    WhisperApi api_;
    bool has_cuda_ = false;
    bool has_gpu_ = false;
    QStringList devices_;
    std::optional<QString> library_dir_;
};

}  // namespace ambrel
