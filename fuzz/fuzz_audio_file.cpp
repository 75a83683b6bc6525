// Any bytes as an imported audio file, through the preparation for the engine and
// through the engine's loading. libsndfile is fuzzed upstream; what this exercises
// is our handling of what it reports: rates, channel counts, lengths and samples.
//
// ffmpeg is kept out of the loop (PATH names an empty folder), so the in-process
// conversion is the one fuzzed and no process is spawned per input.
#include "audio/mono_16k_stream.h"
#include "services/audio_file_preparer.h"
#include "audio/audio_format.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

struct Workspace {
    QTemporaryDir root;
    QString source;
    QString temp_dir;
    Workspace()
    {
        if (!root.isValid() || !QDir(root.path()).mkdir(QStringLiteral("bin"))
            || !QDir(root.path()).mkdir(QStringLiteral("temp")))
            std::abort();
        source = root.filePath(QStringLiteral("input.wav"));
        temp_dir = root.filePath(QStringLiteral("temp"));
        qputenv("PATH", QFile::encodeName(root.filePath(QStringLiteral("bin"))));
    }
};

Workspace& workspace()
{
    static Workspace w;
    return w;
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

bool temp_dir_empty()
{
    return QDir(workspace().temp_dir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

void check_samples(const std::vector<float>& samples)
{
    for (const float s : samples) {
        if (!std::isfinite(s))
            fail("a loaded sample is not finite");
        if (std::abs(s) > 1.0f)
            fail("a loaded sample is beyond full scale");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    workspace();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Workspace& w = workspace();
    {
        QFile file(w.source);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size))
            fail("cannot write the input file");
    }

    try {
        const ambrel::PreparedAudio prepared = ambrel::ensure_whisper_compatible_audio(w.source, w.temp_dir);
        if (prepared.path != w.source) {
            // A conversion: 16 kHz mono 16-bit PCM that the engine loads.
            ambrel::SoundFile converted(prepared.path);
            if (converted.sample_rate() != ambrel::SAMPLE_RATE || converted.channels() != ambrel::CHANNELS
                || converted.subtype() != SF_FORMAT_PCM_16)
                fail("a prepared file is not 16 kHz mono 16-bit PCM");
            check_samples(ambrel::load_mono_16k(prepared.path));
            if (!prepared.cleanup)
                fail("a prepared file has no cleanup");
            prepared.cleanup();
        } else if (prepared.cleanup) {
            fail("the source itself was given a cleanup");
        }
    } catch (const std::runtime_error&) {
        // Unreadable or unsupported: reported to the user, nothing more to check.
    }
    if (!temp_dir_empty())
        fail("a temporary file outlived the preparation");

    try {
        check_samples(ambrel::load_mono_16k(w.source));
    } catch (const std::runtime_error&) {
    }
    return 0;
}
