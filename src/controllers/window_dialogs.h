#pragma once

#include "services/transcript_formats.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace ambrel {

// Where an export goes and in which format.
struct ExportTarget {
    QString path;
    OutputFormat format = OutputFormat::Srt;
};

// The window's modal dialogs, behind one seam so that tests can answer them. The
// dialogs know the window they belong to; their callers need no widget.
class WindowDialogs {
public:
    virtual ~WindowDialogs() = default;

    // The audio files the user chose, in the order chosen; empty when cancelled.
    virtual QStringList open_audio_files() = 0;
    // Where to save a transcript, starting at `proposed_path`; absent when cancelled.
    virtual std::optional<QString> save_text_file(const QString& proposed_path) = 0;
    // Where to export `count` entries, and the format, from a save dialog starting at
    // `proposed_path` with one filter per format; with several entries only the
    // folder counts. Absent when cancelled.
    virtual std::optional<ExportTarget> export_target(const QString& proposed_path, int count) = 0;
    // A Yes / No question; true only for Yes.
    virtual bool ask(const QString& title, const QString& text) = 0;
    virtual void inform(const QString& title, const QString& text) = 0;
};

}  // namespace ambrel
