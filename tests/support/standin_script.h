#pragma once

// Helpers for tests that run against the stand-in speech libraries
// (tests/standin): model files with a script, folders laid out like real
// library sets, and the stand-in's records of what it was given.

#include "standin/standin_inspect.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace ambrel::test {

struct ScriptSegment {
    qint64 t0 = 0;  // ticks of 10 ms
    qint64 t1 = 0;
    // Raw bytes, need not be valid UTF-8; "{prompt}", "{samples}" and
    // "{language}" become the run's initial prompt, its number of samples and
    // the language it was told (empty when it detects one: "de").
    QByteArray text;
    bool null_text = false;  // the library hands out a null text pointer
};

// What the stand-in recogniser does with a model file (see standin_whisper.cpp).
struct Script {
    QList<ScriptSegment> segments;
    QList<int> progress;  // one step per value, reported in order
    int delay_ms = 0;     // sleep before each step
    int return_code = 0;  // whisper_full's result when not aborted
    bool gpu_fails = false;  // context creation fails when use_gpu is set
    int load_ms = 0;         // sleep while the model loads
    bool ignores_abort = false;  // a run finishes even when told to stop
};

// Writes a "model" the stand-in accepts; creates missing folders.
void write_model(const QString& path, const Script& script = {});

// The five library file names of the Unix naming.
inline constexpr const char* GGML_BASE = "libggml-base.so";
inline constexpr const char* GGML_CPU = "libggml-cpu.so";
inline constexpr const char* GGML = "libggml.so";
inline constexpr const char* GGML_CUDA = "libggml-cuda.so";
inline constexpr const char* WHISPER = "libwhisper.so";

// A built stand-in library (version "1.8.1-dev"). Variants of libwhisper only:
// "old" (version 1.8.0), "noversion" (no whisper_version), "incomplete" (no
// whisper_reset_timings), "wordless" (none of the token functions).
QString standin_library(const QString& file_name, const QString& variant = {});

// Copies a stand-in library to dest_path, creating folders. A copy (not a
// link) is a separate library for the loader, with records of its own.
void copy_standin(const QString& file_name, const QString& dest_path, const QString& variant = {});

// Copies a whole set, Unix names, into one folder (an installed tree's layout).
void install_standin_set(const QString& dir, bool with_cuda = false,
                         const QString& whisper_variant = {});

// The file a loader handle was opened from.
QString loaded_file(void* handle);

// Reads the records of one loaded stand-in libwhisper (WhisperCppRuntime::lib()).
// Unknown member names throw std::invalid_argument.
class StandinInspector {
public:
    enum class Record { Last = STANDIN_LAST, Defaults = STANDIN_DEFAULTS };

    explicit StandinInspector(void* whisper_handle);

    // Members of the last whisper_full_params passed in, or of the defaults.
    qint64 full_int(const char* name, Record which = Record::Last) const;
    double full_real(const char* name, Record which = Record::Last) const;
    const void* full_pointer(const char* name, Record which = Record::Last) const;
    std::optional<QByteArray> full_text(const char* name, Record which = Record::Last) const;
    // Members of the last whisper_context_params passed in, or of the defaults.
    qint64 context_int(const char* name, Record which = Record::Last) const;
    bool has_full_record() const;

    int open_contexts() const;
    int max_concurrent_full() const;
    // Call counters, see standin_inspect.h ("full", "progress", "abort_other_thread", ...).
    int count(const char* what) const;
    // Samples of the last run, and the pointer the library was handed.
    QList<float> last_samples(const void** data = nullptr) const;

    void set_default_use_gpu(bool use_gpu) const;
    void reset() const;  // records and counters; open contexts stay counted

private:
    standin_value full(const char* name, Record which, int kind) const;

    standin_full_param_fn full_param_;
    standin_context_param_fn context_param_;
    standin_open_contexts_fn open_contexts_;
    standin_max_concurrent_full_fn max_concurrent_full_;
    standin_count_fn count_;
    standin_last_samples_fn last_samples_;
    standin_set_default_use_gpu_fn set_default_use_gpu_;
    standin_reset_fn reset_;
};

}  // namespace ambrel::test
