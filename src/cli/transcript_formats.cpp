/*
 * Turns finished transcripts into the text the command prints. render is the entry for a whole
 * run: JSON goes to to_json, which builds one document for the list, while the other formats go
 * file by file through render_one. SRT and WebVTT share one timestamp builder and differ in the
 * fraction separator, the cue numbers and the WebVTT header. Nothing here keeps state or writes to
 * a device; each function returns a new string.
 */
#include "cli/transcript_formats.h"

#include <nlohmann/json.hpp>

namespace ambrel::cli {
namespace {

QString timestamp(qint64 ms, QChar fraction_separator)
{
    // A negative time is raised to zero, since the divisions below would otherwise give negative
    // parts.
    ms = std::max<qint64>(0, ms);
    // For example 3723045 ms gives 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3 seconds and 45 ms,
    // printed as 01:02:03,045 for SRT. Hours have no upper wrap, so 100 hours print with three
    // digits.
    const qint64 hours = ms / 3600000;
    const qint64 minutes = ms / 60000 % 60;
    const qint64 seconds = ms / 1000 % 60;
    return QStringLiteral("%1:%2:%3%4%5")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(fraction_separator)
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

nlohmann::ordered_json file_object(const FileTranscript& transcript)
{
    // Made an array explicitly, so that a transcript without segments prints [] and not null.
    nlohmann::ordered_json segments = nlohmann::ordered_json::array();
    for (const ResultSegment& segment : transcript.result.segments) {
        segments.push_back({{"id", segment.id},
                            {"text", segment.text.toStdString()},
                            {"start_ms", segment.start},
                            {"end_ms", segment.end}});
    }
    // The ordered JSON type keeps the keys in the order written here.
    return {{"file", transcript.file.toStdString()},
            {"text", transcript.result.text.toStdString()},
            {"duration_ms", transcript.duration_ms},
            {"segments", segments}};
}

QString render_one(const FileTranscript& transcript, OutputFormat format)
{
    switch (format) {
    case OutputFormat::Srt: return to_srt(transcript.result);
    case OutputFormat::Vtt: return to_vtt(transcript.result);
    case OutputFormat::Text:
    case OutputFormat::Json: break;
    }
    // Plain text ends here. Json has no form of its own in this function, because render sends it
    // to to_json before coming here.
    return transcript.result.text + QLatin1Char('\n');
}

}  // namespace

// The match is exact and case-sensitive; an unknown name gives an empty optional for the caller to
// handle.
std::optional<OutputFormat> output_format_from_name(const QString& name)
{
    if (name == QLatin1String("text")) return OutputFormat::Text;
    if (name == QLatin1String("json")) return OutputFormat::Json;
    if (name == QLatin1String("srt")) return OutputFormat::Srt;
    if (name == QLatin1String("vtt")) return OutputFormat::Vtt;
    return std::nullopt;
}

QString srt_timestamp(qint64 ms) { return timestamp(ms, QLatin1Char(',')); }
QString vtt_timestamp(qint64 ms) { return timestamp(ms, QLatin1Char('.')); }

QString to_srt(const TranscriptionResult& result)
{
    QString out;
    int number = 1;
    for (const ResultSegment& segment : result.segments) {
        // The three strings go in through one arg call, which replaces them together. Chained
        // calls would take a "%4" inside spoken text for a placeholder.
        out += QStringLiteral("%1\n%2 --> %3\n%4\n\n")
                   .arg(number++)
                   .arg(srt_timestamp(segment.start), srt_timestamp(segment.end), segment.text);
    }
    return out;
}

QString to_vtt(const TranscriptionResult& result)
{
    QString out = QStringLiteral("WEBVTT\n\n");
    for (const ResultSegment& segment : result.segments) {
        out += QStringLiteral("%1 --> %2\n%3\n\n")
                   .arg(vtt_timestamp(segment.start), vtt_timestamp(segment.end), segment.text);
    }
    return out;
}

QString to_json(const QList<FileTranscript>& transcripts)
{
    nlohmann::ordered_json document;
    if (transcripts.size() == 1) {
        document = file_object(transcripts.front());
    } else {
        // An empty list also comes this way and prints as [].
        document = nlohmann::ordered_json::array();
        for (const FileTranscript& transcript : transcripts)
            document.push_back(file_object(transcript));
    }
    return QString::fromStdString(document.dump(2)) + QLatin1Char('\n');
}

QString render(const QList<FileTranscript>& transcripts, OutputFormat format)
{
    if (format == OutputFormat::Json)
        return to_json(transcripts);
    if (transcripts.size() == 1)
        return render_one(transcripts.front(), format);
    QString out;
    for (const FileTranscript& transcript : transcripts) {
        // The separator goes before each block except the first, so the output neither starts nor
        // ends with an extra one.
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        // The transcript is appended after arg has run, so percent signs in it stay as they are.
        out += QStringLiteral("==> %1 <==\n").arg(transcript.file) + render_one(transcript, format);
    }
    return out;
}

}  // namespace ambrel::cli
