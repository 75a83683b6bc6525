#include "support/standin_script.h"

#include "support/ggml_model_bytes.h"
#include "support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include <dlfcn.h>
#include <link.h>

namespace ambrel::test {

namespace {

void ensure_parent(const QString& path)
{
    // mkpath also succeeds when the folder already exists, so false means it could not be made.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw std::runtime_error("cannot create folder for " + path.toStdString());
}

template <typename Fn>
Fn resolve(void* handle, const char* name)
{
    auto fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (!fn)
        throw std::runtime_error(std::string("not a stand-in libwhisper: no ") + name);
    return fn;
}

}  // namespace

void write_model(const QString& path, const Script& script)
{
    QByteArray text("# A script for the stand-in speech library, not weights.\n");
    for (const ScriptSegment& s : script.segments) {
        // Hex keeps spaces and line breaks in the text from splitting the line: "Hi" becomes 4869.
        // Neither "null" nor "-" can be mistaken for hex, and null_text wins over any text given.
        const QByteArray bytes = s.null_text    ? QByteArray("null")
                                 : s.text.isEmpty() ? QByteArray("-")
                                                    : s.text.toHex();
        text += "segment " + QByteArray::number(s.t0) + ' ' + QByteArray::number(s.t1) + ' '
                + bytes + '\n';
    }
    if (!script.progress.isEmpty()) {
        text += "progress";
        for (int p : script.progress)
            text += ' ' + QByteArray::number(p);
        text += '\n';
    }
    text += "delay_ms " + QByteArray::number(script.delay_ms) + '\n';
    if (script.load_ms > 0)
        text += "load_ms " + QByteArray::number(script.load_ms) + '\n';
    text += "return " + QByteArray::number(script.return_code) + '\n';
    if (script.gpu_fails)
        text += "gpu_fails\n";
    if (script.ignores_abort)
        text += "ignores_abort\n";

    // A whole Whisper model's layout, as the application checks it before loading,
    // with one layer each way, no filter values, and the script as the first token.
    QByteArray model;
    const auto i32 = [&model](qint32 value) { append_i32(model, value); };
    constexpr qint32 kTokens = 1000;
    i32(0x67676d6c);
    // The token count here and the one written before the token list must agree, hence the shared
    // constant.
    for (const qint32 field : {kTokens, 1500, 384, 6, 1, 448, 384, 6, 1, 80, 1})
        i32(field);
    i32(80);  // mel bands
    i32(0);   // frequency bins: no filter values
    i32(kTokens);
    // Each token is a length followed by its bytes, so the script's size has to be final before
    // this point.
    i32(qint32(text.size()));
    model += text;
    // Starts at 1 because the script is token 0; the other 999 have length zero and no bytes.
    for (qint32 i = 1; i < kTokens; ++i)
        i32(0);
    // One one-value f32 tensor for each the header's layers call for.
    for (int i = 0; i < 11 + 15 + 24; ++i) {
        i32(1);
        i32(4);
        i32(0);
        i32(1);
        // Padding comes before the prefix, so 7 becomes "t007". The name must stay 4 bytes long to
        // match the length written above; the 50 tensors run from t000 to t049.
        model += QByteArray::number(i).rightJustified(3, '0').prepend('t');
        i32(0);
    }

    ensure_parent(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(model) != model.size())
        throw std::runtime_error("cannot write model " + path.toStdString());
}

QString standin_library(const QString& file_name, const QString& variant)
{
    const QDir dir(standin_dir());
    return variant.isEmpty() ? dir.filePath(file_name) : dir.filePath(variant + '/' + file_name);
}

void copy_standin(const QString& file_name, const QString& dest_path, const QString& variant)
{
    ensure_parent(dest_path);
    // QFile::copy refuses to overwrite, so an earlier file has to go first. A failed removal shows
    // up as a failed copy.
    QFile::remove(dest_path);
    const QString source = standin_library(file_name, variant);
    if (!QFile::copy(source, dest_path))
        throw std::runtime_error("cannot copy " + source.toStdString() + " to "
                                 + dest_path.toStdString());
}

void install_standin_set(const QString& dir, bool with_cuda, const QString& whisper_variant)
{
    const QDir target(dir);
    for (const char* name : {GGML_BASE, GGML_CPU, GGML})
        copy_standin(QLatin1String(name), target.filePath(QLatin1String(name)));
    if (with_cuda)
        copy_standin(QLatin1String(GGML_CUDA), target.filePath(QLatin1String(GGML_CUDA)));
    // The variant applies to libwhisper alone; the ggml libraries above come from the plain build.
    copy_standin(QLatin1String(WHISPER), target.filePath(QLatin1String(WHISPER)), whisper_variant);
}

QString loaded_file(void* handle)
{
    link_map* map = nullptr;
    // Both a failed query and a missing link map give an empty string.
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return {};
    return QFile::decodeName(map->l_name);
}

// Resolves every function up front, so a library lacking one is rejected here and not in the
// middle of a test. The pointers lead into the loaded library and the handle is not retained, so
// the caller must keep the library open while using the inspector.
StandinInspector::StandinInspector(void* handle)
    : full_param_(resolve<standin_full_param_fn>(handle, "standin_full_param")),
      context_param_(resolve<standin_context_param_fn>(handle, "standin_context_param")),
      open_contexts_(resolve<standin_open_contexts_fn>(handle, "standin_open_contexts")),
      max_concurrent_full_(
          resolve<standin_max_concurrent_full_fn>(handle, "standin_max_concurrent_full")),
      count_(resolve<standin_count_fn>(handle, "standin_count")),
      last_samples_(resolve<standin_last_samples_fn>(handle, "standin_last_samples")),
      set_default_use_gpu_(
          resolve<standin_set_default_use_gpu_fn>(handle, "standin_set_default_use_gpu")),
      reset_(resolve<standin_reset_fn>(handle, "standin_reset"))
{
}

// Shared by the typed readers. The kind check stops a reader from picking up a field that was not
// filled for this member, such as full_int on a string.
standin_value StandinInspector::full(const char* name, Record which, int kind) const
{
    standin_value value{};
    if (!full_param_(static_cast<int>(which), name, &value))
        throw std::invalid_argument(std::string("no full-parameter member ") + name
                                    + " (or no record yet)");
    if (value.kind != kind)
        throw std::invalid_argument(std::string("member ") + name + " has another type");
    return value;
}

qint64 StandinInspector::full_int(const char* name, Record which) const
{
    return full(name, which, STANDIN_INT).i;
}

double StandinInspector::full_real(const char* name, Record which) const
{
    return full(name, which, STANDIN_REAL).f;
}

const void* StandinInspector::full_pointer(const char* name, Record which) const
{
    return full(name, which, STANDIN_POINTER).p;
}

std::optional<QByteArray> StandinInspector::full_text(const char* name, Record which) const
{
    const standin_value value = full(name, which, STANDIN_STRING);
    // A null pointer becomes nullopt, while an empty string stays an empty array. QByteArray
    // copies the characters, so the result does not depend on the library's storage.
    return value.is_null ? std::nullopt : std::optional<QByteArray>(QByteArray(value.s));
}

qint64 StandinInspector::context_int(const char* name, Record which) const
{
    standin_value value{};
    if (!context_param_(static_cast<int>(which), name, &value) || value.kind != STANDIN_INT)
        throw std::invalid_argument(std::string("no integer context member ") + name
                                    + " (or no record yet)");
    return value.i;
}

bool StandinInspector::has_full_record() const
{
    standin_value value{};
    // Asks the library directly because full() would throw when there is no record.
    return full_param_(STANDIN_LAST, "strategy", &value) != 0;
}

int StandinInspector::open_contexts() const
{
    return open_contexts_();
}

int StandinInspector::max_concurrent_full() const
{
    return max_concurrent_full_();
}

int StandinInspector::count(const char* what) const
{
    return count_(what);
}

QList<float> StandinInspector::last_samples(const void** data) const
{
    // The first call passes no buffer and only learns the count and, if asked for, the data
    // pointer; the second fills the list. No run may end in between, or the count could be out of
    // date.
    const int n = last_samples_(nullptr, 0, data);
    QList<float> samples(n);
    last_samples_(samples.data(), n, nullptr);
    return samples;
}

void StandinInspector::set_default_use_gpu(bool use_gpu) const
{
    set_default_use_gpu_(use_gpu ? 1 : 0);
}

void StandinInspector::reset() const
{
    reset_();
}

}  // namespace ambrel::test
