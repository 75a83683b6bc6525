/*
 * Runs the ambrel-transcribe command from argv to exit status. Modes that only print or download
 * end early; otherwise a model manager and an engine are set up, and the files go one at a time
 * through CommandLineInput::open, TranscriptionStep::run and the output format. Results go to
 * standard output, while errors, notices and progress go to standard error, so the output can be
 * piped. Transcribing and downloading both watch the `interrupted` flag that the signal handler
 * sets. The status is 0 for success, 1 for a failure, 2 for a usage error and 130 for an
 * interrupted run.
 */
#include "cli/transcribe_command.h"

#include "cli/command_line_input.h"
#include "services/transcription_step.h"
#include "services/model_downloader.h"
#include "services/whisper_engine.h"
#include "services/whisper_model_manager.h"
#include "catalogue/detector_model.h"
#include "catalogue/speech_models.h"
#include "catalogue/whisper_languages.h"
#include "utils/app_paths.h"
#include "utils/formatting.h"
#include "utils/install_layout.h"
#include "utils/log_categories.h"
#include "utils/console.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <unistd.h>

namespace ambrel::cli {
namespace {

// Set by the signal handler and never cleared, so one signal stops the current file and all that
// would follow. It is atomic because the handler can run at any point of the code that reads it.
std::atomic_bool interrupted{false};

// The handler only sets the flag and resets the signal that came. After Ctrl+C a second Ctrl+C
// ends the process, while a first SIGTERM still lands here.
void on_interrupt(int signal)
{
    interrupted.store(true);
    // A second signal ends the process at once.
    std::signal(signal, SIG_DFL);
}

// Ctrl+C and a polite kill stop the work between steps instead of ending the process.
void catch_interruptions()
{
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
}

// "ambrel-transcribe: {text}" on standard error.
void print_error(const QString& text)
{
    print(stderr, QStringLiteral("ambrel-transcribe: %1\n").arg(text));
}

// "{name}\t{installed|shipped}" per line, in the catalogue's order; the voice
// detector last, marked as such in a third column.
QString model_list(const WhisperModelManager& manager)
{
    const QList<WhisperModelInfo> models = manager.available_models();
    QString text;
    for (const WhisperModelInfo& model : models) {
        text += model.name + QLatin1Char('\t')
                + (model.location == ModelLocation::Installed ? QStringLiteral("installed") : QStringLiteral("shipped"))
                + QLatin1Char('\n');
    }
    if (const std::optional<QString> detector = manager.detector_model()) {
        // The manager gives only a path for the detector, so its folder is compared with the
        // models folder to tell installed from shipped. The comparison is by text: a symbolic link
        // is not followed.
        const bool installed = QFileInfo(*detector).absolutePath() == QFileInfo(manager.models_dir()).absoluteFilePath();
        text += DETECTOR_MODEL_NAME + (installed ? QStringLiteral("\tinstalled") : QStringLiteral("\tshipped"))
                + QStringLiteral("\tvoice detector\n");
    }
    return text;
}

// The match is exact, including case and extension, so a catalogue name must be turned into its
// file name first.
bool has_model(const WhisperModelManager& models, const QString& name)
{
    const QList<WhisperModelInfo> available = models.available_models();
    return std::any_of(available.begin(), available.end(),
                       [&name](const WhisperModelInfo& model) { return model.name == name; });
}

QString missing_model_text(const WhisperModelManager& models, const QString& name)
{
    QStringList installed;
    QStringList shipped;
    for (const WhisperModelInfo& model : models.available_models())
        (model.location == ModelLocation::Installed ? installed : shipped) << model.name;
    auto names = [](const QStringList& list) {
        return list.isEmpty() ? QStringLiteral("none") : list.join(QStringLiteral(", "));
    };
    // The three-argument arg() fills all places at once, so a "%2" inside the name the user typed
    // is not taken for a place to fill.
    return QStringLiteral("Model not found: %1\nInstalled models: %2\nShipped models: %3")
        .arg(name, names(installed), names(shipped));
}

// Goes by separators alone and does not look at the disk: "model.bin" is a name even if such a
// file is in the current folder, "./model.bin" is a path.
bool looks_like_path(const QString& model)
{
    return model.contains(QLatin1Char('/')) || model.contains(QLatin1Char('\\'));
}

// "auto" first, then one "code<TAB>English name" line per language.
QString language_list()
{
    QString text = QStringLiteral("auto\tDetect automatically\n");
    for (const WhisperLanguage& language : whisper_languages())
        text += QStringLiteral("%1\t%2\n").arg(QLatin1String(language.code), QLatin1String(language.name));
    return text;
}

// Downloads a catalogue model into the per-user models folder; a progress line on a
// terminal, the model's path on standard output once it is in place.
int download_model(const QString& file_name)
{
    QString models_dir;
    try {
        models_dir = AppPaths::resolve().models_dir;
    } catch (const std::exception& e) {
        print_error(QString::fromUtf8(e.what()));
        return 1;
    }
    catch_interruptions();
    // Progress is drawn over one line with control codes, which would only clutter a log file, so
    // it is shown on a terminal alone.
    const bool show_progress = ::isatty(STDERR_FILENO);
    int status = 0;
    // Declared outside the block so that it outlives the downloader and the timer, whose handlers
    // call exit() on it.
    QEventLoop loop;
    {
        ModelDownloader downloader(models_dir, model_download_source());
        QObject::connect(&downloader, &ModelDownloader::progress, &loop,
                         [&](const QString& name, qint64 received, qint64 total) {
                             if (show_progress)
                                 print(stderr, QStringLiteral("\r\033[K") + name + QStringLiteral(": ") + format_download_progress(received, total));
                         });
        // The progress line is erased first so that the path starts on a clean line. With progress
        // kept off standard output, a script can capture the path by itself.
        QObject::connect(&downloader, &ModelDownloader::finished, &loop, [&](const QString&, const QString& path) {
            if (show_progress)
                print(stderr, QStringLiteral("\r\033[K"));
            print(stdout, path + QLatin1Char('\n'));
            loop.exit(0);
        });
        QObject::connect(&downloader, &ModelDownloader::failed, &loop, [&](const QString&, const QString& error) {
            if (show_progress)
                print(stderr, QStringLiteral("\r\033[K"));
            print_error(error);
            loop.exit(1);
        });
        QTimer interruption;
        // A signal handler may not touch the event loop, so a timer looks at the flag ten times a
        // second and ends the loop from inside.
        QObject::connect(&interruption, &QTimer::timeout, &loop, [&] {
            if (interrupted.load())
                loop.exit(130);
        });
        interruption.start(100);
        // Started from within the loop: a failure reported straight from start() would otherwise
        // call loop.exit() before exec(), where it has no effect, and the command would hang.
        QTimer::singleShot(0, &downloader, [&downloader, file_name] { downloader.start(file_name); });
        status = loop.exec();
        // Leaving the scope stops a running download; its part file stays.
    }
    // Printed after the block, when the downloader is gone and can no longer write progress over
    // the message.
    if (status == 130) {
        if (show_progress)
            print(stderr, QStringLiteral("\r\033[K"));
        print(stderr, QStringLiteral("ambrel-transcribe: interrupted; the same command resumes the download\n"));
    }
    return status;
}

}  // namespace

int run_transcribe_command(int argc, char** argv)
{
    use_bare_log_format();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Ambrel"));

    // File names as bytes: not every name the system allows is text.
    QList<QByteArray> raw_arguments;
    QStringList arguments;
    // Both lists start at argv[1] and grow together, so an index into one fits the other. The
    // parser works on the text and hands back positions, with which the loop below fetches the
    // bytes.
    for (int i = 1; i < argc; ++i) {
        raw_arguments << QByteArray(argv[i]);
        arguments << QFile::decodeName(argv[i]);
    }
    QString error;
    bool help = false;
    const auto options = parse_arguments(arguments, error, help);
    if (help) {
        print(stdout, usage_text());
        return 0;
    }
    if (!options) {
        print(stderr, QStringLiteral("ambrel-transcribe: %1\n\n").arg(error) + usage_text());
        return 2;
    }

    if (options->show_version) {
        print(stdout, QStringLiteral("ambrel-transcribe %1\n").arg(QStringLiteral(AMBREL_VERSION)));
        return 0;
    }
    // The order of these early exits decides between modes given together: "--language help
    // --download-model X" prints the languages and downloads nothing, and a download wins over
    // --list-models.
    if (options->list_languages) {
        print(stdout, language_list());
        return 0;
    }
    // Set before the download and the engine start, so that their first messages are already let
    // through.
    if (options->verbose) {
        QLoggingCategory::setFilterRules(QStringLiteral("native.whisper_runtime=true\n"
                                                        "services.whisper_engine=true"));
    }

    if (options->download_model)
        return download_model(*options->download_model);

    std::optional<QString> preferred = options->model;
    std::optional<QString> detector_model = options->detector_model;
    // The engine holds a plain pointer to the manager. Declared in this order, the engine is
    // destroyed first.
    std::unique_ptr<WhisperModelManager> models;
    std::unique_ptr<WhisperEngine> engine;
    QString temp_dir;
    try {
        const AppPaths paths = AppPaths::resolve();
        temp_dir = paths.temp_dir;
        if (preferred && looks_like_path(*preferred)) {
            // A model path: that file's folder serves as the models folder.
            const QFileInfo file(*preferred);
            // Thrown to reach the handler below, which turns every setup failure into one printed
            // message and status 1.
            if (!file.isFile())
                throw std::runtime_error(QStringLiteral("Model file not found: %1").arg(*preferred).toStdString());
            models = std::make_unique<WhisperModelManager>(file.absolutePath(), QString());
            // The manager is asked by file name, so "/data/m.bin" becomes the folder "/data" and
            // the name "m.bin".
            preferred = file.fileName();
            // The detector beside the model, else the user's, else the shipped one.
            if (options->skip_silence && !detector_model)
                detector_model = WhisperModelManager::detector_model_in(
                    {file.absolutePath(), paths.models_dir, install_layout::bundled_models_dir()});
        } else {
            models = std::make_unique<WhisperModelManager>(paths.models_dir, install_layout::bundled_models_dir());
            // The name --download-model took names the file it wrote.
            if (preferred)
                preferred = catalogue_model_file(*preferred).value_or(*preferred);
            // A name given is the model to use; only the default falls back to another.
            if (preferred && !options->list_models && !has_model(*models, *preferred))
                throw std::runtime_error(missing_model_text(*models, *preferred).toStdString());
            // Must come after the check above, which concerns only a name the user gave; from here
            // on a default can no longer be told from one.
            preferred = model_name_or_default(preferred);
        }
        if (options->list_models) {
            print(stdout, model_list(*models));
            return 0;
        }
        engine = std::make_unique<WhisperEngine>(models.get());
    } catch (const std::exception& e) {
        print_error(QString::fromUtf8(e.what()));
        return 1;
    }

    // Until here a signal simply ends the process. From here on it only sets the flag, so whatever
    // may take long has to be given `stop`.
    catch_interruptions();
    const bool show_progress = ::isatty(STDERR_FILENO);
    // More threads than processors only make the recogniser wait on itself.
    const int processors = std::max(1, QThread::idealThreadCount());
    int threads = options->threads;
    // With 8 processors, "--threads 16" is reported and runs with 8. The default of 4 on a machine
    // with 2 is cut without a message, since nobody asked for it.
    if (threads > processors && options->threads_given) {
        print_error(QStringLiteral("--threads %1 is more than the %2 processors here; using %2")
                        .arg(threads)
                        .arg(processors));
    }
    threads = std::min(threads, processors);
    // Filled by position, with two bools among the values, so the order must follow the struct.
    // The same options serve every file.
    const WhisperLoadOptions load{threads,           preferred,       options->translate,    options->language,
                                  options->prompt,   options->skip_silence, detector_model};
    // Shared by the two messages about detection below, so that a run shows at most one of them.
    bool said_detection_off = false;
    QSet<QString> said;  // the model's notices, once each
    const TranscriptionStep step(engine.get(), temp_dir);

    // Text, SRT and WebVTT go out file by file; JSON is one document at the end.
    // The output's shape follows the number of files given, not of those that succeeded.
    const bool several = options->files.size() > 1;
    const bool as_json = options->format == OutputFormat::Json;
    // Filled for every format: JSON needs the whole list at the end, the others only whether it is
    // still empty.
    QList<FileTranscript> transcripts;
    bool failed = false;
    for (const qsizetype position : options->file_positions) {
        if (interrupted.load())
            break;
        const auto stop = [] { return interrupted.load(); };
        // Lives until the end of this pass, so a temporary copy stays readable while step.run uses
        // its path and is removed on every way out, `continue` and `break` included.
        Outcome<CommandLineInput> input = CommandLineInput::open(raw_arguments[position], temp_dir, stop);
        const QString file = input ? input->shown_name() : printable_name(raw_arguments[position]);
        // Tested before the error case, so that a stop by signal is not reported as a file that
        // failed.
        if (input.aborted())
            break;
        if (!input) {
            failed = true;
            print(stderr, QStringLiteral("ambrel-transcribe: %1: %2\n").arg(file, input.error()));
            continue;
        }
        TranscriptionStep::Observer observer;
        if (show_progress) {
            // `shown` starts at -1 so that 0% is printed too. Later calls print only when the
            // rounded percentage changes: 0.251 and 0.254 both give 25 and one line, 0.256 gives
            // 26.
            observer.progress = [&file, shown = -1](double fraction) mutable {
                if (const int percent = qRound(fraction * 100); percent != shown) {
                    shown = percent;
                    print(stderr, QStringLiteral("\r%1: %2%").arg(file).arg(percent));
                }
            };
        }
        TranscriptionStep::Audio audio;
        audio.path = input->path();
        const Outcome<TranscribedAudio> transcribed = step.run(audio, load, observer, stop);
        if (show_progress)
            print(stderr, QStringLiteral("\r\033[K"));
        if (transcribed.aborted())
            break;
        if (!transcribed) {
            // The other files are still transcribed; the failure shows in the exit status at the
            // end.
            failed = true;
            print(stderr, QStringLiteral("ambrel-transcribe: %1: %2\n").arg(file, transcribed.error()));
            continue;
        }
        const TranscriptionResult& result = transcribed->result;
        if (result.detection_off && !said_detection_off) {
            print_error(QStringLiteral("Voice detection is off: %1").arg(*result.detection_off));
            said_detection_off = true;
        }
        if (result.notice && !said.contains(*result.notice)) {
            print_error(*result.notice);
            said.insert(*result.notice);
        }
        // Silence would be transcribed (and words invented in it) without a word.
        if (options->skip_silence && !detector_model && !models->detector_model() && !said_detection_off) {
            // Reached when detection is wanted but no detector was named, found beside the model
            // or known to the manager. It follows a successful transcription, so a run in which no
            // file succeeds does not mention it.
            print_error(QStringLiteral("Voice detection is off: no detector model (%1) is installed; "
                                       "ambrel-transcribe --download-model %2 installs it.")
                            .arg(DETECTOR_MODEL_NAME, DETECTOR_DOWNLOAD_NAME));
            said_detection_off = true;
        }
        const FileTranscript transcript{file, result, transcribed->duration_ms};
        // isEmpty() is read before this transcript is added below, so it is true for the first
        // file that succeeds, even if an earlier one failed.
        if (!as_json)
            print(stdout, render_file(transcript, options->format, several, transcripts.isEmpty(), options->subtitles));
        transcripts << transcript;
    }

    // A single file that failed prints no JSON at all, while several files give a document even if
    // none succeeded. After an interruption the finished transcripts are still printed.
    if (as_json && (several || !transcripts.isEmpty()))
        print(stdout, to_json(transcripts, several));
    // Comes before `failed`: an interrupted run ends with 130 even if a file had failed, or if the
    // signal came after the last one was done.
    if (interrupted.load()) {
        print(stderr, QStringLiteral("ambrel-transcribe: interrupted\n"));
        return 130;
    }
    return failed ? 1 : 0;
}

}  // namespace ambrel::cli
