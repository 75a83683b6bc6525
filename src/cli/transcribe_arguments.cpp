/*
 * Turns the command line into a TranscribeOptions value and holds the help text. parse_arguments
 * walks the arguments once, left to right, and takes each as a file, a flag or an option with a
 * value. A value is checked as soon as it is read, so the first mistake ends the parse. Files are
 * only collected with their positions, not opened. The one check across options, that there is
 * something to do, comes after the loop.
 */
#include "cli/transcribe_arguments.h"

#include "catalogue/detector_model.h"
#include "catalogue/speech_models.h"
#include "catalogue/whisper_languages.h"

#include <cmath>

namespace ambrel::cli {

QString usage_text()
{
    // The first arg() call fills %1, %2 and %3 together, and each later call fills the lowest
    // number left, so the calls must stay in this order. Where a number stands in the text does
    // not matter: %3 is printed before %2. The subtitle defaults come from a fresh SubtitleLimits,
    // so the help follows the struct.
    return QStringLiteral(
        "Usage: ambrel-transcribe [--model NAME|PATH] [--threads N] [--translate]\n"
        "                         [--language CODE] [--prompt TEXT] [--format text|json|srt|vtt]\n"
        "                         [--max-line-chars N] [--max-cue-seconds S] [--no-vad]\n"
        "                         [--vad-model PATH] [--verbose] FILE...\n"
        "       ambrel-transcribe --list-models\n"
        "       ambrel-transcribe --download-model NAME\n"
        "       ambrel-transcribe --language help\n"
        "       ambrel-transcribe --help | --version\n"
        "\n"
        "Transcribes audio files on this machine and prints the result.\n"
        "  --model NAME|PATH  an installed or shipped model's file name (or the name\n"
        "                     --download-model takes), or a model file path\n"
        "                     (default: %1, else the first model found)\n"
        "  --threads N        recogniser threads (default 4)\n"
        "  --translate        translate the speech into English (Whisper models)\n"
        "  --language CODE    the spoken language (en, de, ...; default auto: detected);\n"
        "                     \"--language help\" lists the codes\n"
        "  --prompt TEXT      initial prompt for the recogniser\n"
        "  --no-vad           transcribe silence too, instead of only what the voice\n"
        "                     detector hears as speech (on when its model is there)\n"
        "  --vad-model PATH   the voice detector's model file (default: %3, installed\n"
        "                     or shipped)\n"
        "  --format FORMAT    text (default), json, srt or vtt\n"
        "  --max-line-chars N characters per subtitle line, at least %4 (default %5);\n"
        "                     a cue holds up to two lines (srt, vtt)\n"
        "  --max-cue-seconds S\n"
        "                     seconds a subtitle cue lasts at most (default %6)\n"
        "  --verbose          show the speech library's own messages\n"
        "  --list-models      list the installed and shipped models, then end\n"
        "  --download-model NAME\n"
        "                     download a model into the models folder, then end:\n"
        "                     %2 (AMBREL_MODEL_BASE_URL names a mirror)\n"
        "  --help             show this help, then end\n"
        "  --version          show the version, then end\n")
        .arg(DEFAULT_MODEL_NAME, catalogue_model_names().join(QStringLiteral(", ")), DETECTOR_MODEL_NAME)
        .arg(MIN_SUBTITLE_LINE_CHARS)
        .arg(SubtitleLimits{}.max_line_chars)
        .arg(SubtitleLimits{}.max_cue_seconds);
}

// `error` is not cleared on success, so a caller goes by the returned value. With `--help` the
// options come back only partly filled, so `help` must be looked at before they are used. A
// repeated option such as --model keeps its last value, while files add up.
std::optional<TranscribeOptions> parse_arguments(const QStringList& arguments, QString& error, bool& help)
{
    TranscribeOptions options;
    help = false;
    bool only_files = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Only a double dash starts an option, so "-" and a name such as "-take.wav" are files.
        // After a bare "--" even "--take.wav" is one.
        if (only_files || !argument.startsWith(QLatin1String("--")) || argument == QLatin1String("-")) {
            options.files << argument;
            // Kept in step with `files`, one entry for each. For "--threads 2 a.wav" the entry is
            // 2, which the caller uses to find the name's undecoded bytes.
            options.file_positions << i;
            continue;
        }
        QString name = argument;
        std::optional<QString> inline_value;
        // Splits at the first "=" alone, so "--prompt=a=b" gives the value "a=b". "--prompt="
        // gives an empty value, which still counts as one and leaves the next argument untouched.
        if (const qsizetype eq = argument.indexOf(QLatin1Char('=')); eq > 0) {
            name = argument.left(eq);
            inline_value = argument.mid(eq + 1);
        }
        auto value = [&]() -> std::optional<QString> {
            if (inline_value)
                return inline_value;
            // Moves the loop's own index past the value, so that it is not parsed again as a file
            // or an option. Whatever comes next is taken: "--prompt --verbose" makes "--verbose"
            // the prompt.
            if (i + 1 < arguments.size())
                return arguments[++i];
            error = QStringLiteral("%1 needs a value").arg(name);
            return std::nullopt;
        };
        if (name == QLatin1String("--")) {
            only_files = true;
        } else if (name == QLatin1String("--help") || name == QLatin1String("--translate")
                   || name == QLatin1String("--verbose") || name == QLatin1String("--list-models")
                   || name == QLatin1String("--version") || name == QLatin1String("--no-vad")) {
            // Refused, not ignored: otherwise "--translate=no" would turn translation on.
            if (inline_value) {
                error = QStringLiteral("%1 takes no value").arg(name);
                return std::nullopt;
            }
            // Ends the parse at once: what follows is not checked, but a mistake before it has
            // already been returned as an error.
            if (name == QLatin1String("--help")) {
                help = true;
                return options;
            }
            if (name == QLatin1String("--version")) {
                options.show_version = true;
                return options;
            }
            if (name == QLatin1String("--translate"))
                options.translate = true;
            else if (name == QLatin1String("--no-vad"))
                options.skip_silence = false;
            else if (name == QLatin1String("--verbose"))
                options.verbose = true;
            else
                options.list_models = true;
        } else if (name == QLatin1String("--model")) {
            auto v = value();
            if (!v) return std::nullopt;
            // Catches "--model=" and an empty quoted argument; value() tells only whether a value
            // is there.
            if (v->isEmpty()) {
                error = QStringLiteral("--model needs a model name or path");
                return std::nullopt;
            }
            options.model = *v;
        } else if (name == QLatin1String("--language")) {
            auto v = value();
            if (!v) return std::nullopt;
            // Parsing goes on after this, so a later mistake is still reported instead of the
            // list.
            if (*v == QLatin1String("help")) {
                options.list_languages = true;
            } else if (*v == QLatin1String("auto")) {
                // Undoes an earlier code: after "--language de --language auto" the language is
                // detected.
                options.language.reset();
            } else if (find_whisper_language(*v)) {
                options.language = *v;
            } else {
                error = QStringLiteral("unknown language \"%1\" (\"--language help\" lists the codes)").arg(*v);
                return std::nullopt;
            }
        } else if (name == QLatin1String("--download-model")) {
            auto v = value();
            if (!v) return std::nullopt;
            const std::optional<QString> file = catalogue_model_file(*v);
            if (!file) {
                error = QStringLiteral("unknown model \"%1\" (%2)")
                            .arg(*v, catalogue_model_names().join(QStringLiteral(", ")));
                return std::nullopt;
            }
            // Holds the catalogue's file name, not the name as typed.
            options.download_model = *file;
        } else if (name == QLatin1String("--vad-model")) {
            auto v = value();
            if (!v) return std::nullopt;
            if (v->isEmpty()) {
                error = QStringLiteral("--vad-model needs a file");
                return std::nullopt;
            }
            options.detector_model = *v;
        } else if (name == QLatin1String("--prompt")) {
            auto v = value();
            if (!v) return std::nullopt;
            // An empty prompt is accepted and leaves the optional set, unlike no prompt at all.
            options.prompt = *v;
        } else if (name == QLatin1String("--threads")) {
            auto v = value();
            if (!v) return std::nullopt;
            bool ok = false;
            // toInt clears `ok` for "2.5", "four" and numbers beyond int. There is no upper limit
            // here; the command cuts the count to the processors it finds.
            options.threads = v->toInt(&ok);
            options.threads_given = true;
            if (!ok || options.threads < 1) {
                error = QStringLiteral("--threads takes a whole number of at least 1");
                return std::nullopt;
            }
        } else if (name == QLatin1String("--max-line-chars")) {
            auto v = value();
            if (!v) return std::nullopt;
            bool ok = false;
            options.subtitles.max_line_chars = v->toInt(&ok);
            if (!ok || options.subtitles.max_line_chars < MIN_SUBTITLE_LINE_CHARS) {
                error = QStringLiteral("--max-line-chars takes a whole number of at least %1")
                            .arg(MIN_SUBTITLE_LINE_CHARS);
                return std::nullopt;
            }
        } else if (name == QLatin1String("--max-cue-seconds")) {
            auto v = value();
            if (!v) return std::nullopt;
            bool ok = false;
            options.subtitles.max_cue_seconds = v->toDouble(&ok);
            if (!ok || !std::isfinite(options.subtitles.max_cue_seconds) || options.subtitles.max_cue_seconds <= 0) {
                error = QStringLiteral("--max-cue-seconds takes a number of seconds above 0");
                return std::nullopt;
            }
        } else if (name == QLatin1String("--format")) {
            auto v = value();
            if (!v) return std::nullopt;
            auto format = output_format_from_name(*v);
            if (!format) {
                error = QStringLiteral("unknown format \"%1\" (text, json, srt or vtt)").arg(*v);
                return std::nullopt;
            }
            options.format = *format;
        } else {
            error = QStringLiteral("unknown option %1").arg(name);
            return std::nullopt;
        }
    }
    // --help and --version have already returned from the loop. The modes named here need no file,
    // but one given beside them is accepted.
    if (options.files.isEmpty() && !options.list_models && !options.list_languages && !options.download_model) {
        error = QStringLiteral("no audio file given");
        return std::nullopt;
    }
    return options;
}

}  // namespace ambrel::cli
