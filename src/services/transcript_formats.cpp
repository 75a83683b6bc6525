/*
 * Turns finished transcripts into printable text: plain, JSON, SubRip or WebVTT. Both subtitle
 * writers take their cues from subtitle_cues() and share one time formatter, differing in
 * numbering, header, fraction mark and escaping. render_file prints one file at a time and joins
 * heading and body, while to_json gathers a whole list into one document through file_object.
 */
#include "services/transcript_formats.h"

#include <QStringList>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace ambrel {
namespace {

// Splits milliseconds by division and remainder: 3725042 gives 1 hour, 2 minutes, 5 seconds and 42
// ms, so "01:02:05,042" with a comma as separator.
QString timestamp(qint64 ms, QChar fraction_separator)
{
    // Clamped before the split, since a negative time would leave a minus sign in several fields.
    ms = std::max<qint64>(0, ms);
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

// WebVTT cue text is markup: '&' and '<' start entities and tags, and "-->" may not appear.
QString vtt_escape(QString text)
{
    // The ampersand goes first; replaced later, it would turn the "&lt;" just written into
    // "&amp;lt;". Escaping '>' is what breaks up an arrow: "a --> b" becomes "a --&gt; b".
    return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
}

nlohmann::ordered_json file_object(const FileTranscript& transcript)
{
    nlohmann::ordered_json segments = nlohmann::ordered_json::array();
    for (const ResultSegment& segment : transcript.result.segments) {
        // ordered_json keeps keys in the order they are inserted, so the order written here is the
        // order printed.
        nlohmann::ordered_json item = {{"id", segment.id},
                                       {"text", segment.text.toStdString()},
                                       {"start_ms", segment.start},
                                       {"end_ms", segment.end}};
        // Only where there are words: a library without word times keeps the old shape.
        if (!segment.words.isEmpty()) {
            nlohmann::ordered_json words = nlohmann::ordered_json::array();
            for (const ResultWord& word : segment.words)
                words.push_back({{"text", word.text.toStdString()},
                                 {"start_ms", word.start},
                                 {"end_ms", word.end},
                                 {"probability", word.probability}});
            item["words"] = std::move(words);
        }
        segments.push_back(std::move(item));
    }
    return {{"file", transcript.file.toStdString()},
            {"text", transcript.result.text.toStdString()},
            {"duration_ms", transcript.duration_ms},
            {"segments", segments}};
}

}  // namespace

// Names must match exactly, case included: "SRT" gives nullopt.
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

QString to_srt(const TranscriptionResult& result, const SubtitleLimits& limits)
{
    QString out;
    // Counts cues, not segments: a segment cut into three cues uses up three numbers.
    int number = 1;
    for (const SubtitleCue& cue : subtitle_cues(result.segments, limits)) {
        // The cue's text goes in with the last arg() call, which fills its places in one pass, so
        // a "%1" within the text stays as it is.
        out += QStringLiteral("%1\n%2 --> %3\n%4\n\n")
                   .arg(number++)
                   .arg(srt_timestamp(cue.start), srt_timestamp(cue.end), cue.lines.join(QLatin1Char('\n')));
    }
    return out;
}

QString to_vtt(const TranscriptionResult& result, const SubtitleLimits& limits)
{
    QString out = QStringLiteral("WEBVTT\n\n");
    for (const SubtitleCue& cue : subtitle_cues(result.segments, limits)) {
        out += QStringLiteral("%1 --> %2\n%3\n\n")
                   .arg(vtt_timestamp(cue.start), vtt_timestamp(cue.end), vtt_escape(cue.lines.join(QLatin1Char('\n'))));
    }
    return out;
}

QString to_json(const QList<FileTranscript>& transcripts, bool as_array)
{
    nlohmann::ordered_json document = nlohmann::ordered_json::array();
    for (const FileTranscript& transcript : transcripts)
        document.push_back(file_object(transcript));
    // Without `as_array` just the first transcript is printed, and an empty list gives "{}"; with
    // it, an empty list gives "[]".
    if (!as_array)
        document = document.empty() ? nlohmann::ordered_json::object() : document.front();
    return QString::fromStdString(document.dump(2)) + QLatin1Char('\n');
}

QString render_file(const FileTranscript& transcript, OutputFormat format, bool heading, bool first,
                    const SubtitleLimits& limits)
{
    QString out;
    // Plain text ends in a single line break, so a later file's heading needs one more to stand
    // after an empty line.
    if (heading) {
        // SRT and WebVTT output already ends in a blank line.
        if (!first && format == OutputFormat::Text)
            out += QLatin1Char('\n');
        out += QStringLiteral("==> %1 <==\n").arg(transcript.file);
    }
    switch (format) {
    case OutputFormat::Srt: return out + to_srt(transcript.result, limits);
    case OutputFormat::Vtt: return out + to_vtt(transcript.result, limits);
    // Json shares the plain text path here; the JSON document comes from to_json.
    case OutputFormat::Text:
    case OutputFormat::Json: break;
    }
    return out + transcript.result.text + QLatin1Char('\n');
}

}  // namespace ambrel
