#pragma once

#include "services/transcript_formats.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace ambrel::cli {

struct TranscribeOptions {
    std::optional<QString> model;  // a model file name, or a path to a model file
    int threads = 4;
    bool threads_given = false;  // "--threads N": more than the processors is said, not silently cut
    bool translate = false;
    std::optional<QString> language;  // a whisper language code; absent: detected
    bool show_version = false;        // "--version": print the version instead of transcribing
    bool list_languages = false;      // "--language help": list the codes instead of transcribing
    std::optional<QString> prompt;
    OutputFormat format = OutputFormat::Text;
    SubtitleLimits subtitles;  // "--max-line-chars N", "--max-cue-seconds S"
    bool verbose = false;      // the speech library's own lines and the engine's debug lines
    bool list_models = false;  // list the models instead of transcribing
    bool skip_silence = true;  // voice detection when its model is there; "--no-vad" turns it off
    std::optional<QString> detector_model;  // "--vad-model PATH": another detector file
    std::optional<QString> download_model;  // a catalogue model's file name to download instead
    QStringList files;
    QList<qsizetype> file_positions;  // each file's index in the arguments, for its bytes
};

// Parses the command's arguments (without the program name). On a usage error
// returns nullopt and sets `error`; `--help` sets `help`.
std::optional<TranscribeOptions> parse_arguments(const QStringList& arguments, QString& error, bool& help);

QString usage_text();

}  // namespace ambrel::cli
