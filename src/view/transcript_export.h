#pragma once

#include "records/transcription_entry.h"
#include "services/transcript_formats.h"

#include <QList>
#include <QString>
#include <optional>

namespace ambrel {

// Exporting history entries as SubRip, WebVTT, JSON or plain text, with the
// writers ambrel-transcribe prints with.

// The save dialog's filters, one per format, SubRip first.
QString export_filters();
// The format a filter of export_filters() stands for.
std::optional<OutputFormat> export_format_for_filter(const QString& filter);
// "srt", "vtt", "json" or "txt".
QString export_extension(OutputFormat format);
// The format whose extension ends the file name (in any case), if one does: a name
// typed with its extension means that format, whatever filter the dialog shows.
std::optional<OutputFormat> export_format_for_path(const QString& path);

// The entry as a result: its segments, or, without any, its whole text as one cue
// spanning its duration.
TranscriptionResult export_result(const TranscriptionEntry& entry);
// `limits` shape SubRip and WebVTT cues.
QString export_contents(const TranscriptionEntry& entry, OutputFormat format, const SubtitleLimits& limits = {});

// The entry's time stamp as a file name, like the text save's: "2025-03-04_09-15-02.srt".
QString export_file_name(const TranscriptionEntry& entry, OutputFormat format);
// `path` with the format's extension unless it already ends in it.
QString with_export_extension(const QString& path, OutputFormat format);

struct ExportFile {
    QString path;
    QString contents;

    bool operator==(const ExportFile&) const = default;
};

// One file per entry in `folder`, in the entries' order; entries of the same second
// get "-2", "-3", ... before the extension.
QList<ExportFile> plan_export(const QList<TranscriptionEntry>& entries, const QString& folder, OutputFormat format,
                              const SubtitleLimits& limits = {});

}  // namespace ambrel
