/*
 * Turns history entries into export files in memory and answers the save dialog's questions about
 * formats. One table ties each format to its filter and extension, and the lookups in both
 * directions read it. For a batch, plan_export names each entry by its time stamp, then renders it
 * through export_contents, which builds a result with export_result for the writers. Nothing here
 * touches the disk: the caller gets paths and contents.
 */
#include "view/transcript_export.h"

#include "utils/formatting.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace ambrel {
namespace {

struct FormatInfo {
    OutputFormat format;
    const char* filter;
    const char* extension;
};

// The order is the dialog's filter order, and info() falls back to the last row by its index, so a
// new row must leave plain text at index 3 or change that index.
constexpr FormatInfo kFormats[] = {
    {OutputFormat::Srt, "SubRip subtitles (*.srt)", "srt"},
    {OutputFormat::Vtt, "WebVTT subtitles (*.vtt)", "vtt"},
    {OutputFormat::Json, "JSON (*.json)", "json"},
    {OutputFormat::Text, "Plain text (*.txt)", "txt"},
};

const FormatInfo& info(OutputFormat format)
{
    for (const FormatInfo& entry : kFormats) {
        if (entry.format == format)
            return entry;
    }
    return kFormats[3];
}

}  // namespace

QString export_filters()
{
    QStringList filters;
    for (const FormatInfo& entry : kFormats)
        filters << QLatin1String(entry.filter);
    return filters.join(QStringLiteral(";;"));
}

std::optional<OutputFormat> export_format_for_filter(const QString& filter)
{
    // The match is exact and case-sensitive, so the filter must come back just as export_filters()
    // gave it.
    for (const FormatInfo& entry : kFormats) {
        if (filter == QLatin1String(entry.filter))
            return entry.format;
    }
    return std::nullopt;
}

QString export_extension(OutputFormat format)
{
    return QLatin1String(info(format).extension);
}

std::optional<OutputFormat> export_format_for_path(const QString& path)
{
    // suffix() is what follows the last dot: "talk.en.SRT" gives "SRT" and matches srt, while
    // "talk" gives none and matches nothing.
    const QString suffix = QFileInfo(path).suffix();
    for (const FormatInfo& entry : kFormats) {
        if (suffix.compare(QLatin1String(entry.extension), Qt::CaseInsensitive) == 0)
            return entry.format;
    }
    return std::nullopt;
}

TranscriptionResult export_result(const TranscriptionEntry& entry)
{
    TranscriptionResult result;
    result.text = entry.text;
    result.duration_ms = entry.duration_ms;
    result.model_path = entry.model;
    for (const TranscriptionSegment& segment : entry.segments) {
        ResultSegment exported{static_cast<int>(segment.id), segment.text, segment.start_ms, segment.end_ms,
                               segment.confidence, {}};
        for (const TranscriptionWord& word : segment.words)
            exported.words.append({word.text, word.start_ms, word.end_ms, word.probability});
        result.segments.append(exported);
    }
    // Subtitle writers work from segments, so an entry with text alone gets one cue. Blank text
    // gets none, and a negative duration becomes 0 so that the cue never ends before it starts.
    if (result.segments.isEmpty() && !entry.text.trimmed().isEmpty())
        result.segments.append({0, entry.text.trimmed(), 0, std::max<qint64>(entry.duration_ms, 0), std::nullopt, {}});
    return result;
}

QString export_contents(const TranscriptionEntry& entry, OutputFormat format, const SubtitleLimits& limits)
{
    const TranscriptionResult result = export_result(entry);
    switch (format) {
    case OutputFormat::Srt: return to_srt(result, limits);
    case OutputFormat::Vtt: return to_vtt(result, limits);
    case OutputFormat::Json: return to_json({FileTranscript{entry.audio_path, result, entry.duration_ms}}, false);
    case OutputFormat::Text: break;
    }
    // Plain text is the entry's own text, not its segments joined; `limits` play no part.
    return entry.text + QLatin1Char('\n');
}

QString export_file_name(const TranscriptionEntry& entry, OutputFormat format)
{
    QString stamp = format_timestamp(entry.created_at);
    if (stamp.isEmpty())
        stamp = QStringLiteral("transcription");
    // "2025-03-04 09:15:02" becomes "2025-03-04_09-15-02", without colons or spaces.
    stamp.replace(QLatin1Char(':'), QLatin1Char('-')).replace(QLatin1Char(' '), QLatin1Char('_'));
    return stamp + QLatin1Char('.') + export_extension(format);
}

QString with_export_extension(const QString& path, OutputFormat format)
{
    const QString suffix = QLatin1Char('.') + export_extension(format);
    // Another format's extension stays: "talk.txt" saved as SubRip becomes "talk.txt.srt".
    return path.endsWith(suffix, Qt::CaseInsensitive) ? path : path + suffix;
}

QList<ExportFile> plan_export(const QList<TranscriptionEntry>& entries, const QString& folder, OutputFormat format,
                              const SubtitleLimits& limits)
{
    QList<ExportFile> files;
    // Names given out in this call only; files already in the folder are not looked at.
    QSet<QString> taken;
    const QDir dir(folder);
    for (const TranscriptionEntry& entry : entries) {
        const QString name = export_file_name(entry, format);
        // The 1 is the dot: "2025-03-04_09-15-02.srt" has 23 characters, less 3 and 1 leaves the
        // 19 of the stamp.
        const QString base = name.left(name.size() - export_extension(format).size() - 1);
        QString candidate = name;
        // A third entry of the same second finds the plain name and "-2" taken and gets "-3".
        for (int n = 2; taken.contains(candidate); ++n)
            candidate = QStringLiteral("%1-%2.%3").arg(base).arg(n).arg(export_extension(format));
        taken.insert(candidate);
        files.append({dir.filePath(candidate), export_contents(entry, format, limits)});
    }
    return files;
}

}  // namespace ambrel
