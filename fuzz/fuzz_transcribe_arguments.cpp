// Any argument list for ambrel-transcribe (the input split at NUL bytes): the parser
// accepts it or says why not, and accepted options, written back as arguments in
// their canonical form, parse to the same options.
#include "cli/transcribe_command.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using ambrel::OutputFormat;
using ambrel::cli::TranscribeOptions;

// The switch has no default, so a value outside the four cases falls through to the abort instead
// of being written as some other format.
const char* format_name(OutputFormat format)
{
    switch (format) {
    case OutputFormat::Text: return "text";
    case OutputFormat::Json: return "json";
    case OutputFormat::Srt: return "srt";
    case OutputFormat::Vtt: return "vtt";
    }
    std::abort();
}

// Leaves out unset optionals and false flags, but writes threads, format and both subtitle limits
// even at their defaults, so the second parse reads those values from text.
QStringList canonical_arguments(const TranscribeOptions& options)
{
    QStringList out;
    if (options.model) out << QStringLiteral("--model=") + *options.model;
    out << QStringLiteral("--threads=%1").arg(options.threads);
    if (options.translate) out << QStringLiteral("--translate");
    if (options.language) out << QStringLiteral("--language") << *options.language;
    // Listing languages has no switch of its own here: it is written as the value "help" of the
    // language option.
    if (options.list_languages) out << QStringLiteral("--language=help");
    if (options.prompt) out << QStringLiteral("--prompt") << *options.prompt;
    out << QStringLiteral("--format=") + QLatin1String(format_name(options.format));
    out << QStringLiteral("--max-line-chars=%1").arg(options.subtitles.max_line_chars);
    // Seventeen digits read back as the same double.
    out << QStringLiteral("--max-cue-seconds=") + QString::number(options.subtitles.max_cue_seconds, 'g', 17);
    if (options.verbose) out << QStringLiteral("--verbose");
    if (options.list_models) out << QStringLiteral("--list-models");
    if (options.download_model) out << QStringLiteral("--download-model=") + *options.download_model;
    // Ends the options, so a file named "--verbose" reads back as a file and not as the flag.
    out << QStringLiteral("--") << options.files;
    return out;
}

// A field added to TranscribeOptions belongs both here and in canonical_arguments(); left out
// here, its loss in the round trip goes unnoticed.
bool same(const TranscribeOptions& a, const TranscribeOptions& b)
{
    return a.model == b.model && a.threads == b.threads && a.translate == b.translate && a.language == b.language
        && a.list_languages == b.list_languages && a.prompt == b.prompt && a.format == b.format
        && a.verbose == b.verbose && a.list_models == b.list_models && a.download_model == b.download_model
        && a.subtitles == b.subtitles && a.files == b.files;
}

// The abort is what makes the fuzzer record the input as a crash.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QStringList arguments;
    // Splitting empty bytes would give one empty argument; the check keeps the empty list as a
    // case. The bytes a, NUL, NUL, b give "a", "" and "b".
    if (size > 0) {
        const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
        for (const QByteArray& part : bytes.split('\0'))
            arguments << QString::fromUtf8(part);
    }

    QString error;
    // Starts true so that a usage error which leaves it untouched is caught below.
    bool help = true;
    const std::optional<TranscribeOptions> options = ambrel::cli::parse_arguments(arguments, error, help);
    if (!options) {
        if (help) fail("a usage error also asked for help");
        if (error.isEmpty()) fail("a usage error without a reason");
        return 0;
    }
    if (help) return 0;
    if (options->threads < 1) fail("fewer than one thread accepted");
    if (options->model && options->model->isEmpty()) fail("an empty model name accepted");
    if (options->subtitles.max_line_chars < ambrel::MIN_SUBTITLE_LINE_CHARS) fail("lines too short accepted");
    // The negated comparison also holds for NaN, which "<= 0" would let through; isfinite() adds
    // infinity.
    if (!(options->subtitles.max_cue_seconds > 0) || !std::isfinite(options->subtitles.max_cue_seconds))
        fail("cues of no time accepted");

    QString again_error;
    // True again, so the second parse must clear it to pass.
    bool again_help = true;
    const std::optional<TranscribeOptions> again =
        ambrel::cli::parse_arguments(canonical_arguments(*options), again_error, again_help);
    if (!again || again_help || !same(*again, *options)) fail("options changed when written back as arguments");
    return 0;
}
