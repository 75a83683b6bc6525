// Any segment texts and times through the JSON, SRT and WebVTT writers: each output
// must parse back, by the strict readers below, to the expected cues.
#include "services/transcript_formats.h"

#include <QRegularExpression>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

namespace {

using ambrel::ResultSegment;
using ambrel::TranscriptionResult;
using ambrel::FileTranscript;

// The output with line breaks kept and every other control or non-ASCII unit as \uXXXX.
QByteArray escaped(const QString& text)
{
    QByteArray out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n') || (c.unicode() >= 0x20 && c.unicode() < 0x7f))
            out += static_cast<char>(c.unicode());
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toLatin1();
    }
    return out;
}

[[noreturn]] void fail(const char* what, const QString& output)
{
    std::fprintf(stderr, "%s\n--- output ---\n%s\n", what, escaped(output).constData());
    std::abort();
}

// Text from the input as UTF-16 code units, so lone surrogates, NULs, every line
// break and every kind of blank can occur.
QString consume_text(FuzzedDataProvider& in)
{
    // The length is a limit, not a promise: the loop also stops when the input runs out.
    const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, 48);
    QString text;
    for (std::size_t i = 0; i < length && in.remaining_bytes() > 0; ++i) {
        // Mostly the characters that matter to the formats, sometimes any unit.
        static const char16_t special[] = {u'\n', u'\r', u' ', u'\t', u'-', u'>', u'<', u'&', u'a', u'1',
                                           u':',  u',',  u'.', 0x2028, 0x85, 0xA0, 0xD800, 0xDC00, 0, 0xFEFF};
        // The table has 20 entries, so the 200 picks below 200 fall on each entry exactly 10
        // times. The other 56 of 256 values draw a whole code unit from the input.
        const std::uint8_t pick = in.ConsumeIntegral<std::uint8_t>();
        text += pick < 200 ? QChar(special[pick % std::size(special)]) : QChar(in.ConsumeIntegral<char16_t>());
    }
    return text;
}

// The lines a cue shows: the text's lines (CR, LF and CR LF each end one) without
// the blank ones.
QStringList shown_lines(const QString& text)
{
    // CR LF turns into two line feeds, and the empty line between them is dropped below: "a", CR,
    // LF, "b" gives "a", "", "b" and then "a", "b". The replacement works on a copy because
    // replace() changes its string in place.
    QStringList lines = QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')).split(QLatin1Char('\n'));
    // A line made only of Unicode blanks such as 0xA0 or 0x2028 counts as blank too. Lines that
    // stay keep their own leading and trailing blanks.
    lines.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
    return lines;
}

// Reads four capture groups from the given one on: hours, minutes, seconds, milliseconds.
// "01:02:03,004" gives 3723004. Hours are 64-bit because the extreme segment times have more hours
// than an int can hold, which also keeps the sum in 64 bits.
qint64 parse_time(const QRegularExpressionMatch& m, int first)
{
    const qint64 hours = m.captured(first).toLongLong();
    const int minutes = m.captured(first + 1).toInt();
    const int seconds = m.captured(first + 2).toInt();
    const int millis = m.captured(first + 3).toInt();
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + millis;
}

// SubRip: numbered blocks ended by a blank line, "HH:MM:SS,mmm --> HH:MM:SS,mmm",
// then one or more non-blank lines.
void check_srt(const QString& out, const QList<ResultSegment>& cues)
{
    // Hours may have more than two digits, as 100 hours and beyond need, while minutes and seconds
    // stop at 59. Groups 1 to 4 are the start and 5 to 8 the end.
    static const QRegularExpression timing(QStringLiteral(
        "^(\\d{2,}):([0-5]\\d):([0-5]\\d),(\\d{3}) --> (\\d{2,}):([0-5]\\d):([0-5]\\d),(\\d{3})$"));
    if (cues.isEmpty()) {
        if (!out.isEmpty()) fail("SRT: output without cues", out);
        return;
    }
    // Checked before the split, which relies on removing exactly these two characters.
    if (!out.endsWith(QLatin1String("\n\n"))) fail("SRT: the last cue is not ended by a blank line", out);
    if (out.contains(QLatin1Char('\r'))) fail("SRT: a carriage return splits a line", out);
    // Without the chop, the last terminator would give an extra empty block. Since a blank line
    // separates blocks, one inside a cue's text would show up as a wrong count.
    const QStringList blocks = out.chopped(2).split(QLatin1String("\n\n"));
    if (blocks.size() != cues.size()) fail("SRT: wrong number of cues", out);
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const QStringList lines = blocks[i].split(QLatin1Char('\n'));
        // This also guards the indexes 0 and 1 used below.
        if (lines.size() < 3) fail("SRT: a cue without number, timing or text", out);
        if (lines[0] != QString::number(i + 1)) fail("SRT: cues not numbered from 1", out);
        const QRegularExpressionMatch m = timing.match(lines[1]);
        if (!m.hasMatch()) fail("SRT: a malformed timing line", out);
        // Negative times are expected as zero, since the format has no sign. Start and end are
        // compared separately, so an end before its start must be written as it is.
        if (parse_time(m, 1) != std::max<qint64>(0, cues[i].start) || parse_time(m, 5) != std::max<qint64>(0, cues[i].end))
            fail("SRT: a cue's times differ from its segment's", out);
        const QStringList text = lines.mid(2);
        for (const QString& line : text) {
            if (line.trimmed().isEmpty()) fail("SRT: a blank line inside a cue", out);
        }
        if (text != shown_lines(cues[i].text)) fail("SRT: a cue's text differs from its segment's", out);
    }
}

// WebVTT: the header, then blocks ended by a blank line, a timing line and text
// lines in which no "-->" starts another cue and markup characters are escaped.
void check_vtt(const QString& out, const QList<ResultSegment>& cues)
{
    static const QRegularExpression timing(QStringLiteral(
        "^(\\d{2,}):([0-5]\\d):([0-5]\\d)\\.(\\d{3}) --> (\\d{2,}):([0-5]\\d):([0-5]\\d)\\.(\\d{3})$"));
    // Matches an ampersand that does not begin one of the three escapes: "&amp;" passes, "&" alone
    // and "&nbsp;" do not.
    static const QRegularExpression bare_ampersand(QStringLiteral("&(?!(amp|lt|gt);)"));
    const QLatin1String header("WEBVTT\n\n");
    if (!out.startsWith(header)) fail("WebVTT: no header", out);
    if (out.contains(QLatin1Char('\r'))) fail("WebVTT: a carriage return splits a line", out);
    const QString body = out.mid(header.size());
    // A transcript without cues is still a valid file, so the header must be there and nothing
    // after it.
    if (cues.isEmpty()) {
        if (!body.isEmpty()) fail("WebVTT: output without cues", out);
        return;
    }
    if (!body.endsWith(QLatin1String("\n\n"))) fail("WebVTT: the last cue is not ended by a blank line", out);
    const QStringList blocks = body.chopped(2).split(QLatin1String("\n\n"));
    if (blocks.size() != cues.size()) fail("WebVTT: wrong number of cues", out);
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const QStringList lines = blocks[i].split(QLatin1Char('\n'));
        // Cues carry no number here, so a timing line and one line of text are the least, against
        // three lines in SRT.
        if (lines.size() < 2) fail("WebVTT: a cue without timing or text", out);
        const QRegularExpressionMatch m = timing.match(lines[0]);
        if (!m.hasMatch()) fail("WebVTT: a malformed timing line", out);
        if (parse_time(m, 1) != std::max<qint64>(0, cues[i].start) || parse_time(m, 5) != std::max<qint64>(0, cues[i].end))
            fail("WebVTT: a cue's times differ from its segment's", out);
        QStringList text = lines.mid(1);
        // The lines are taken by reference: each is checked in its escaped form first and then
        // unescaped in place for the comparison with the segment's text.
        for (QString& line : text) {
            if (line.trimmed().isEmpty()) fail("WebVTT: a blank line inside a cue", out);
            if (line.contains(QLatin1String("-->"))) fail("WebVTT: \"-->\" in a cue's text", out);
            if (line.contains(QLatin1Char('<'))) fail("WebVTT: an unescaped '<'", out);
            if (bare_ampersand.match(line).hasMatch()) fail("WebVTT: an unescaped '&'", out);
            // The ampersand must come last. A text "&lt;" is escaped as "&amp;lt;", which comes
            // back as "&lt;"; with the ampersand first it would go on to become "<".
            line.replace(QLatin1String("&lt;"), QLatin1String("<"))
                .replace(QLatin1String("&gt;"), QLatin1String(">"))
                .replace(QLatin1String("&amp;"), QLatin1String("&"));
        }
        if (text != shown_lines(cues[i].text)) fail("WebVTT: a cue's text differs from its segment's", out);
    }
}

// The text a QString becomes in UTF-8 output (lone surrogates replaced).
std::string utf8(const QString& text)
{
    return text.toStdString();
}

void check_json(const QString& out, const QList<FileTranscript>& files, bool as_array)
{
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(out.toStdString());
    } catch (const nlohmann::json::exception&) {
        fail("JSON: does not parse", out);
    }
    if (as_array != document.is_array()) fail("JSON: array or object mixed up", out);
    // A single object is wrapped in a list so that both shapes go through the same checks.
    const nlohmann::json list = as_array ? document : nlohmann::json::array({document});
    // The object form describes the first file only: three files give one object to check, while
    // the array form must hold all three.
    const qsizetype expected = as_array ? files.size() : std::min<qsizetype>(files.size(), 1);
    // Has to return before the size check: the wrapped empty object makes a list of one, while
    // zero files are expected.
    if (!as_array && files.isEmpty()) {
        if (!document.empty()) fail("JSON: an object for no file", out);
        return;
    }
    if (static_cast<qsizetype>(list.size()) != expected) fail("JSON: wrong number of files", out);
    for (qsizetype f = 0; f < expected; ++f) {
        const nlohmann::json& object = list[f];
        const FileTranscript& file = files[f];
        // at() throws for a missing key and nothing here catches it, so an absent field ends the
        // run just as a wrong value does.
        if (object.at("file") != utf8(file.file) || object.at("text") != utf8(file.result.text)
            || object.at("duration_ms") != file.duration_ms)
            fail("JSON: a file's fields differ", out);
        const nlohmann::json& segments = object.at("segments");
        if (static_cast<qsizetype>(segments.size()) != file.result.segments.size())
            fail("JSON: wrong number of segments", out);
        // Unlike the cue formats, JSON must keep segments with blank text and write negative times
        // unchanged.
        for (qsizetype i = 0; i < file.result.segments.size(); ++i) {
            const ResultSegment& s = file.result.segments[i];
            const nlohmann::json& o = segments[i];
            if (o.at("id") != s.id || o.at("text") != utf8(s.text) || o.at("start_ms") != s.start
                || o.at("end_ms") != s.end)
                fail("JSON: a segment's fields differ", out);
        }
    }
}

}  // namespace

// The order in which values are drawn gives each input its meaning, so changing it makes saved
// inputs describe other transcripts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool as_array = in.ConsumeBool();
    QList<FileTranscript> files(in.ConsumeIntegralInRange<int>(0, 3));
    for (FileTranscript& file : files) {
        file.file = consume_text(in);
        file.duration_ms = in.ConsumeIntegral<qint64>();
        const int count = in.ConsumeIntegralInRange<int>(0, 12);
        for (int i = 0; i < count; ++i) {
            ResultSegment s;
            s.id = in.ConsumeIntegral<int>();
            // Mostly plausible times, sometimes the extremes.
            s.start = in.ConsumeBool() ? in.ConsumeIntegral<qint64>() : in.ConsumeIntegralInRange<qint64>(0, 360'000'000);
            s.end = in.ConsumeBool() ? in.ConsumeIntegral<qint64>() : in.ConsumeIntegralInRange<qint64>(0, 360'000'000);
            s.text = consume_text(in);
            file.result.segments << s;
        }
        file.result.text = consume_text(in);
    }

    check_json(ambrel::to_json(files, as_array), files, as_array);
    for (const FileTranscript& file : files) {
        QList<ResultSegment> cues = file.result.segments;
        // Segments with nothing to show get no cue and use up no number: with the second of three
        // blank, SRT must number the others 1 and 2.
        cues.removeIf([](const ResultSegment& s) { return shown_lines(s.text).isEmpty(); });
        check_srt(ambrel::to_srt(file.result), cues);
        check_vtt(ambrel::to_vtt(file.result), cues);
    }
    return 0;
}
