#pragma once

#include "services/import_source.h"
#include "utils/outcome.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace ambrel::cli {

// An audio file named on the command line, made readable by path for the audio
// preparer, which opens a file more than once: standard input ("-"), a pipe or a
// device is read once into a temporary file; a file is opened once and read
// through a link to what was opened. Anything made for it is removed with it.
class CommandLineInput {
public:
    // Refuses input beyond this; /dev/zero never ends.
    static constexpr qint64 MAX_STREAM_BYTES = qint64(4) << 30;

    // `name` as the command line gave it, in bytes; `stop` is asked between reads.
    static Outcome<CommandLineInput> open(const QByteArray& name, const QString& temp_dir,
                                          const std::function<bool()>& stop);

    CommandLineInput(CommandLineInput&& other) noexcept;
    CommandLineInput& operator=(CommandLineInput&&) = delete;
    CommandLineInput(const CommandLineInput&) = delete;
    ~CommandLineInput();

    // What the preparer opens.
    const QString& path() const { return path_; }
    // The name as given, safe to print.
    const QString& shown_name() const { return shown_name_; }

private:
    CommandLineInput(QString path, QString shown_name, QString made);
    CommandLineInput(ImportSource opened, QString shown_name);

    QString path_;
    QString shown_name_;
    QString made_;  // a temporary file of ours, empty when none
    std::optional<ImportSource> opened_;
};

}  // namespace ambrel::cli
