/*
 * Fixes the exact text the transcribe command works with: how its arguments are read, and what its
 * text, JSON, SubRip and WebVTT output looks like. Most cases are rows of a _data slot, which
 * QtTest feeds to the slot of the same name without the suffix. The helpers at the top build small
 * transcripts in memory and flatten parsed options into one line, so that a row can hold plain
 * inputs and an expected string. As whole strings are compared, blank lines, key order and final
 * newlines count too.
 */
#include "cli/transcribe_command.h"
#include "services/transcript_formats.h"

#include <QtTest>

using namespace ambrel;
using namespace ambrel::cli;

namespace {

// The switch has no default, so a compiler can warn when an enumerator is added without a case. A
// value outside the enumerators ends at the empty string.
QString format_name(OutputFormat format)
{
    switch (format) {
    case OutputFormat::Text: return QStringLiteral("text");
    case OutputFormat::Json: return QStringLiteral("json");
    case OutputFormat::Srt: return QStringLiteral("srt");
    case OutputFormat::Vtt: return QStringLiteral("vtt");
    }
    return {};
}

// Every field of parsed options on one line, absent values as "-".
QString describe(const TranscribeOptions& o)
{
    // The prompt stands in brackets so that an empty one, "[]", differs from an absent one, "-".
    // The arg() calls replace one marker after another, so a model or prompt in a row must not
    // contain markers such as %5. The parts after the files appear only when set, and the limits
    // only when they differ from the default, which keeps the common rows short.
    return QStringLiteral("model=%1 threads=%2 translate=%3 prompt=%4 format=%5 files=%6")
        .arg(o.model.value_or(QStringLiteral("-")))
        .arg(o.threads)
        .arg(o.translate ? 1 : 0)
        .arg(o.prompt ? QLatin1Char('[') + *o.prompt + QLatin1Char(']') : QStringLiteral("-"))
        .arg(format_name(o.format), o.files.join(QLatin1Char('|')))
        + (o.verbose ? QStringLiteral(" verbose") : QString()) + (o.list_models ? QStringLiteral(" list-models") : QString())
        + (o.language ? QStringLiteral(" language=") + *o.language : QString())
        + (o.list_languages ? QStringLiteral(" list-languages") : QString())
        + (o.subtitles != SubtitleLimits{} ? QStringLiteral(" subtitles=%1/%2")
                                                 .arg(o.subtitles.max_line_chars)
                                                 .arg(o.subtitles.max_cue_seconds)
                                           : QString());
}

// Leaves the result's own text unset, which suits the subtitle tests, whose expected output comes
// from the segments.
TranscriptionResult result_of(const QList<ResultSegment>& segments)
{
    TranscriptionResult result;
    result.segments = segments;
    return result;
}

// The segment ends at 1500 ms while the file lasts 2000 ms, so a mix-up of the two numbers shows
// in the output.
FileTranscript transcript()
{
    TranscriptionResult result = result_of({{0, "Hi there.", 0, 1500, {}, {}}});
    result.text = QStringLiteral("Hi there.");
    return {QStringLiteral("a.wav"), result, 2000};
}

}  // namespace

class TestTranscriptFormats : public QObject {
    Q_OBJECT

private slots:
    void parse_arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");  // describe() of the options, "help", or "error: ..."

        QTest::newRow("defaults") << QStringList{"a.wav"}
                                  << "model=- threads=4 translate=0 prompt=- format=text files=a.wav";
        QTest::newRow("every option, separate values")
            << QStringList{"--model", "ggml-small-q5_1.bin", "--threads", "2", "--translate", "--prompt",
                           "Names: Ärger", "--format", "srt", "a.wav", "b.wav"}
            << "model=ggml-small-q5_1.bin threads=2 translate=1 prompt=[Names: Ärger] format=srt files=a.wav|b.wav";
        // The value begins after the first =, so "--prompt=a=b" gives the prompt "a=b". Options
        // are accepted after a file name as well.
        QTest::newRow("inline values, options after files")
            << QStringList{"a.wav", "--model=/m/x.bin", "--threads=8", "--format=vtt", "--prompt=a=b"}
            << "model=/m/x.bin threads=8 translate=0 prompt=[a=b] format=vtt files=a.wav";
        QTest::newRow("empty prompt is a prompt") << QStringList{"--prompt", "", "a.wav"}
                                                  << "model=- threads=4 translate=0 prompt=[] format=text files=a.wav";
        // An option that needs a value takes the next argument even if it looks like an option, so
        // "--odd" is a prompt here and not an unknown option.
        QTest::newRow("a value may start with dashes")
            << QStringList{"--prompt", "--odd", "a.wav"}
            << "model=- threads=4 translate=0 prompt=[--odd] format=text files=a.wav";
        QTest::newRow("later option wins") << QStringList{"--format", "srt", "--format", "json", "a.wav"}
                                           << "model=- threads=4 translate=0 prompt=- format=json files=a.wav";
        // A bare -- ends the options, which gives a way to name files that begin with dashes. It
        // is not itself a file.
        QTest::newRow("after --, everything is a file")
            << QStringList{"--", "--help", "-x", "--format"}
            << "model=- threads=4 translate=0 prompt=- format=text files=--help|-x|--format";
        QTest::newRow("single dash and short names are files")
            << QStringList{"-", "-h"} << "model=- threads=4 translate=0 prompt=- format=text files=-|-h";
        QTest::newRow("help, nothing else needed") << QStringList{"--help", "--bogus"} << "help";

        QTest::newRow("no file") << QStringList{"--translate"} << "error: no audio file given";
        QTest::newRow("nothing") << QStringList() << "error: no audio file given";
        QTest::newRow("verbose") << QStringList{"--verbose", "a.wav"}
                                 << "model=- threads=4 translate=0 prompt=- format=text files=a.wav verbose";
        QTest::newRow("list models needs no file")
            << QStringList{"--list-models"} << "model=- threads=4 translate=0 prompt=- format=text files= list-models";
        QTest::newRow("list models takes no value") << QStringList{"--list-models=all"}
                                                    << "error: --list-models takes no value";
        QTest::newRow("language") << QStringList{"--language", "de", "a.wav"}
                                  << "model=- threads=4 translate=0 prompt=- format=text files=a.wav language=de";
        QTest::newRow("language of three letters") << QStringList{"--language=yue", "a.wav"}
                                                   << "model=- threads=4 translate=0 prompt=- format=text files=a.wav language=yue";
        // "auto" takes back the earlier "de": language ends up absent, so describe() prints
        // nothing for it, as if the option had not been given.
        QTest::newRow("auto language is detection")
            << QStringList{"--language", "de", "--language", "auto", "a.wav"}
            << "model=- threads=4 translate=0 prompt=- format=text files=a.wav";
        // As a language value, "help" is no code but sets list_languages, and like the model
        // listing it needs no file.
        QTest::newRow("language help needs no file")
            << QStringList{"--language", "help"} << "model=- threads=4 translate=0 prompt=- format=text files= list-languages";
        QTest::newRow("unknown language")
            << QStringList{"--language", "xx", "a.wav"}
            << "error: unknown language \"xx\" (\"--language help\" lists the codes)";
        QTest::newRow("language codes are lower case")
            << QStringList{"--language=DE", "a.wav"}
            << "error: unknown language \"DE\" (\"--language help\" lists the codes)";
        QTest::newRow("unknown option") << QStringList{"--lingo", "a.wav"} << "error: unknown option --lingo";
        QTest::newRow("unknown option with value") << QStringList{"--lang=de", "a.wav"} << "error: unknown option --lang";
        QTest::newRow("missing value") << QStringList{"a.wav", "--prompt"} << "error: --prompt needs a value";
        QTest::newRow("empty model") << QStringList{"--model=", "a.wav"} << "error: --model needs a model name or path";
        QTest::newRow("threads negative") << QStringList{"--threads", "-1", "a.wav"}
                                          << "error: --threads takes a whole number of at least 1";
        QTest::newRow("threads fraction") << QStringList{"--threads=1.5", "a.wav"}
                                          << "error: --threads takes a whole number of at least 1";
        QTest::newRow("format by another case") << QStringList{"--format", "JSON", "a.wav"}
                                                << "error: unknown format \"JSON\" (text, json, srt or vtt)";
        QTest::newRow("flag with a value") << QStringList{"--translate=no", "a.wav"}
                                           << "error: --translate takes no value";
        QTest::newRow("subtitle limits")
            << QStringList{"--max-line-chars", "32", "--max-cue-seconds=4.5", "a.wav"}
            << "model=- threads=4 translate=0 prompt=- format=text files=a.wav subtitles=32/4.5";
        // The lower bounds differ in kind: 10 characters is itself allowed, while 0 seconds is
        // not, so the cue length tried here is just above it.
        QTest::newRow("subtitle limits at their least")
            << QStringList{"--max-line-chars=10", "--max-cue-seconds", "0.001", "a.wav"}
            << "model=- threads=4 translate=0 prompt=- format=text files=a.wav subtitles=10/0.001";
        // 42 and 7 are the default limits. Giving them yields an equal SubtitleLimits, so
        // describe() leaves that part out.
        QTest::newRow("the defaults given") << QStringList{"--max-line-chars=42", "--max-cue-seconds=7", "a.wav"}
                                            << "model=- threads=4 translate=0 prompt=- format=text files=a.wav";
        const QString line_chars = QStringLiteral("error: --max-line-chars takes a whole number of at least 10");
        const QString cue_seconds = QStringLiteral("error: --max-cue-seconds takes a number of seconds above 0");
        QTest::newRow("line chars below the least") << QStringList{"--max-line-chars=9", "a.wav"} << line_chars;
        QTest::newRow("line chars negative") << QStringList{"--max-line-chars", "-42", "a.wav"} << line_chars;
        QTest::newRow("line chars fraction") << QStringList{"--max-line-chars=40.5", "a.wav"} << line_chars;
        QTest::newRow("line chars word") << QStringList{"--max-line-chars=wide", "a.wav"} << line_chars;
        // 99999999999 is above 2147483647, the largest 32-bit int, and must be refused, not cut
        // down to some other number.
        QTest::newRow("line chars beyond int") << QStringList{"--max-line-chars=99999999999", "a.wav"} << line_chars;
        QTest::newRow("line chars empty") << QStringList{"--max-line-chars=", "a.wav"} << line_chars;
        QTest::newRow("cue seconds zero") << QStringList{"--max-cue-seconds=0", "a.wav"} << cue_seconds;
        QTest::newRow("cue seconds negative") << QStringList{"--max-cue-seconds", "-7", "a.wav"} << cue_seconds;
        QTest::newRow("cue seconds word") << QStringList{"--max-cue-seconds=soon", "a.wav"} << cue_seconds;
        // inf and nan can come out of a text to double conversion without an error, so they need a
        // check of their own. nan compares false with any number, so testing for value <= 0 alone
        // would let it through.
        QTest::newRow("cue seconds infinite") << QStringList{"--max-cue-seconds=inf", "a.wav"} << cue_seconds;
        QTest::newRow("cue seconds not a number") << QStringList{"--max-cue-seconds=nan", "a.wav"} << cue_seconds;
        QTest::newRow("cue seconds beyond a double") << QStringList{"--max-cue-seconds=1e999", "a.wav"}
                                                     << cue_seconds;
        QTest::newRow("cue seconds missing") << QStringList{"a.wav", "--max-cue-seconds"}
                                             << "error: --max-cue-seconds needs a value";
    }

    void parse_arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);

        // Both outputs start with wrong values to prove that the call sets them. If help were left
        // alone, every row would read "help"; if a failure left error alone, its row would read
        // "error: stale".
        QString error = QStringLiteral("stale");
        bool help = true;
        // The cli:: prefix is needed: inside the class the plain name means this slot, which hides
        // the function.
        const std::optional<TranscribeOptions> options = cli::parse_arguments(arguments, error, help);
        QString seen;
        if (help)
            seen = QStringLiteral("help");
        else if (!options)
            seen = QStringLiteral("error: ") + error;
        else
            seen = describe(*options);
        QCOMPARE(seen, expected);
    }

    void timestamps_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("srt");

        QTest::newRow("zero") << qint64{0} << "00:00:00,000";
        QTest::newRow("one millisecond") << qint64{1} << "00:00:00,001";
        // Milliseconds are split off from the seconds, not rounded into them: 59999 is 59 s and
        // 999 ms, and one more gives the full minute of the next row.
        QTest::newRow("no rounding of 999 ms") << qint64{59999} << "00:00:59,999";
        QTest::newRow("a minute") << qint64{60000} << "00:01:00,000";
        QTest::newRow("just below an hour") << qint64{3599999} << "00:59:59,999";
        QTest::newRow("hours") << qint64{3 * 3600000 + 25 * 60000 + 7 * 1000 + 45} << "03:25:07,045";
        QTest::newRow("hours past two digits") << qint64{100} * 3600000 + 10 << "100:00:00,010";
        QTest::newRow("negative clamps to 0") << qint64{-1500} << "00:00:00,000";
    }

    void timestamps()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, srt);
        QCOMPARE(srt_timestamp(ms), srt);
        // WebVTT differs only in the separator of the milliseconds.
        QString vtt = srt;
        // Counting from the end finds the separator for wider hours too: index 8 of the 12
        // characters in 00:00:00,000, index 9 of the 13 in 100:00:00,010.
        vtt[vtt.size() - 4] = QLatin1Char('.');
        QCOMPARE(vtt_timestamp(ms), vtt);
    }

    void subtitle_cues_data()
    {
        QTest::addColumn<QList<ResultSegment>>("segments");
        QTest::addColumn<QString>("srt");
        QTest::addColumn<QString>("vtt");

        QTest::newRow("none") << QList<ResultSegment>() << QString() << QStringLiteral("WEBVTT\n\n");
        // Numbers count the cues written, not the segments: ids 1 and 3 become cues 1 and 2.
        // WebVTT cues carry no number here.
        QTest::newRow("empty texts leave no cue, numbering follows the cues")
            << QList<ResultSegment>{{0, "", 0, 100, {}, {}}, {1, "One", 100, 200, {}, {}}, {2, "", 200, 300, {}, {}},
                                    {3, "Two", 300, 400, {}, {}}}
            << QStringLiteral("1\n00:00:00,100 --> 00:00:00,200\nOne\n\n2\n00:00:00,300 --> 00:00:00,400\nTwo\n\n")
            << QStringLiteral("WEBVTT\n\n00:00:00.100 --> 00:00:00.200\nOne\n\n00:00:00.300 --> 00:00:00.400\nTwo\n\n");
        // A blank line marks the end of a cue in both formats, so text after it would no longer
        // belong to the cue. A line of spaces counts as blank too, and the run of breaks shrinks
        // to a single line feed.
        QTest::newRow("blank lines inside a text would end the cue")
            << QList<ResultSegment>{{0, "a\n\n  \r\nb", 0, 10, {}, {}}}
            << QStringLiteral("1\n00:00:00,000 --> 00:00:00,010\na\nb\n\n")
            << QStringLiteral("WEBVTT\n\n00:00:00.000 --> 00:00:00.010\na\nb\n\n");
        // Found by fuzz_transcript_formats: the line breaks stayed in the cue.
        QTest::newRow("unpaired surrogate, line breaks still split")
            << QList<ResultSegment>{{0, QString(QChar(0xDE66)) + QStringLiteral("a\r\u0085\rb\n"), 0, 10, {}, {}}}
            << QStringLiteral("1\n00:00:00,000 --> 00:00:00,010\n") + QChar(0xDE66) + QStringLiteral("a\nb\n\n")
            << QStringLiteral("WEBVTT\n\n00:00:00.000 --> 00:00:00.010\n") + QChar(0xDE66) + QStringLiteral("a\nb\n\n");
        // Cue text in WebVTT is markup and must not contain "-->", so &, < and > are escaped
        // there. Escaping has to treat & first or in the same pass, or the & of an escaped < would
        // be escaped again.
        QTest::newRow("markup characters, escaped in WebVTT only")
            << QList<ResultSegment>{{0, "<i>fish & chips</i> -->", 0, 10, {}, {}}}
            << QStringLiteral("1\n00:00:00,000 --> 00:00:00,010\n<i>fish & chips</i> -->\n\n")
            << QStringLiteral("WEBVTT\n\n00:00:00.000 --> 00:00:00.010\n&lt;i&gt;fish &amp; chips&lt;/i&gt; --&gt;\n\n");
        // With words present, cue times come from the words and not from the segment's 0 to 3000
        // ms: the first cue ends with "chips." at 1000, the next begins with "<Yes>" at 2500, and
        // the pause between them stays without a subtitle.
        QTest::newRow("timed words: cues by the words, escaped in WebVTT")
            << QList<ResultSegment>{{0, "Fish & chips. <Yes>", 0, 3000, {},
                                     {{"Fish", 0, 300, 1}, {"&", 400, 500, 1}, {"chips.", 600, 1000, 1},
                                      {"<Yes>", 2500, 3000, 1}}}}
            << QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\nFish & chips.\n\n"
                              "2\n00:00:02,500 --> 00:00:03,000\n<Yes>\n\n")
            << QStringLiteral("WEBVTT\n\n00:00:00.000 --> 00:00:01.000\nFish &amp; chips.\n\n"
                              "00:00:02.500 --> 00:00:03.000\n&lt;Yes&gt;\n\n");
    }

    void subtitle_cues()
    {
        QFETCH(QList<ResultSegment>, segments);
        QFETCH(QString, srt);
        QFETCH(QString, vtt);
        QCOMPARE(to_srt(result_of(segments)), srt);
        QCOMPARE(to_vtt(result_of(segments)), vtt);
    }

    void file_output_with_headings_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("heading");  // the command was given several files
        QTest::addColumn<bool>("first");    // nothing was printed before
        QTest::addColumn<QString>("expected");

        const int text = static_cast<int>(OutputFormat::Text);
        const int srt = static_cast<int>(OutputFormat::Srt);
        const int vtt = static_cast<int>(OutputFormat::Vtt);
        // A cue ends with an empty line of its own. That is why a later SubRip file gets no extra
        // blank line before its heading, unlike plain text, which ends with a single newline.
        const QString cue = QStringLiteral("00:00:00,000 --> 00:00:01,500\nHi there.\n\n");
        QTest::newRow("text, one file") << text << false << true << QStringLiteral("Hi there.\n");
        QTest::newRow("text, first of several") << text << true << true << QStringLiteral("==> a.wav <==\nHi there.\n");
        QTest::newRow("text, later of several: a blank line first")
            << text << true << false << QStringLiteral("\n==> a.wav <==\nHi there.\n");
        QTest::newRow("srt, one file") << srt << false << true << "1\n" + cue;
        QTest::newRow("srt, later of several: the blank line is there already")
            << srt << true << false << "==> a.wav <==\n1\n" + cue;
        // The commas in cue are the two in its timing line, so replacing them gives the WebVTT
        // form; a comma in the spoken text would be changed as well and break the row.
        QTest::newRow("vtt, later of several")
            << vtt << true << false << "==> a.wav <==\nWEBVTT\n\n" + QString(cue).replace(',', '.');
    }

    void file_output_with_headings()
    {
        QFETCH(int, format);
        QFETCH(bool, heading);
        QFETCH(bool, first);
        QFETCH(QString, expected);
        QCOMPARE(render_file(transcript(), static_cast<OutputFormat>(format), heading, first), expected);
    }

    // The limits reach the cues through the command's writer.
    void subtitles_follow_the_given_limits_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("max_line_chars");
        QTest::addColumn<QString>("expected");

        const int srt = static_cast<int>(OutputFormat::Srt);
        const int vtt = static_cast<int>(OutputFormat::Vtt);
        // The text has 22 characters and fits in a line of 42. At 12, adding "my" to "Hello there"
        // would make 14, so the line breaks there.
        QTest::newRow("srt, the defaults") << srt << 42
                                           << QStringLiteral("1\n00:00:00,000 --> 00:00:01,900\nHello there my friend.\n\n");
        QTest::newRow("srt, two lines") << srt << 12
                                        << QStringLiteral("1\n00:00:00,000 --> 00:00:01,900\nHello there\nmy friend.\n\n");
        QTest::newRow("vtt, two lines")
            << vtt << 12 << QStringLiteral("WEBVTT\n\n00:00:00.000 --> 00:00:01.900\nHello there\nmy friend.\n\n");
    }

    void subtitles_follow_the_given_limits()
    {
        QFETCH(int, format);
        QFETCH(int, max_line_chars);
        FileTranscript timed = transcript();
        // Just the segments are replaced; result.text still says "Hi there.", and the expected
        // strings show that subtitles do not use it.
        timed.result.segments = {{0, "Hello there my friend.", 0, 1900, {},
                                  {{"Hello", 0, 400, 1}, {"there", 500, 900, 1}, {"my", 1000, 1200, 1},
                                   {"friend.", 1300, 1900, 1}}}};
        // 7.0 seconds is well above the 1.9 s spoken, so the line width alone shapes the cue.
        QTEST(render_file(timed, static_cast<OutputFormat>(format), false, true, {max_line_chars, 7.0}), "expected");
    }

    void json_shape_data()
    {
        QTest::addColumn<bool>("as_array");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");

        // The segment has no timed words, and the object then has no "words" key at all, not an
        // empty list. The string has no final newline, so that the indenting below adds no stray
        // spaces at its end.
        const QString object = QStringLiteral(
            "{\n  \"file\": \"a.wav\",\n  \"text\": \"Hi there.\",\n  \"duration_ms\": 2000,\n"
            "  \"segments\": [\n    {\n      \"id\": 0,\n      \"text\": \"Hi there.\",\n"
            "      \"start_ms\": 0,\n      \"end_ms\": 1500\n    }\n  ]\n}");
        // Nesting shifts the object by two spaces. The replacement reaches the lines that follow a
        // newline; the first line gets its indent from the strings joined in the rows.
        const QString in_array = QString(object).replace(QStringLiteral("\n"), QStringLiteral("\n  "));
        QTest::newRow("one file: an object") << false << 1 << object + "\n";
        // The shape follows as_array and not the count, so a command given several files prints an
        // array even when one, or none, was done.
        QTest::newRow("one done of several: an array") << true << 1 << "[\n  " + in_array + "\n]\n";
        QTest::newRow("two") << true << 2 << "[\n  " + in_array + ",\n  " + in_array + "\n]\n";
        QTest::newRow("none done of several: an empty array") << true << 0 << QStringLiteral("[]\n");
    }

    void json_shape()
    {
        QFETCH(bool, as_array);
        QFETCH(int, count);
        QFETCH(QString, expected);
        QCOMPARE(to_json(QList<FileTranscript>(count, transcript()), as_array), expected);
    }

    // Timed words come after their segment's times.
    void json_words()
    {
        FileTranscript timed = transcript();
        // 0.5 has an exact binary form and prints without a long tail. A whole probability is
        // written as 1.0, so it stays a floating-point number in the JSON text.
        timed.result.segments[0].words = {{"Hi", 0, 400, 0.5}, {"there.", 500, 1500, 1.0}};
        QCOMPARE(to_json({timed}, false),
                 QStringLiteral("{\n  \"file\": \"a.wav\",\n  \"text\": \"Hi there.\",\n  \"duration_ms\": 2000,\n"
                                "  \"segments\": [\n    {\n      \"id\": 0,\n      \"text\": \"Hi there.\",\n"
                                "      \"start_ms\": 0,\n      \"end_ms\": 1500,\n      \"words\": [\n"
                                "        {\n          \"text\": \"Hi\",\n          \"start_ms\": 0,\n"
                                "          \"end_ms\": 400,\n          \"probability\": 0.5\n        },\n"
                                "        {\n          \"text\": \"there.\",\n          \"start_ms\": 500,\n"
                                "          \"end_ms\": 1500,\n          \"probability\": 1.0\n        }\n"
                                "      ]\n    }\n  ]\n}\n"));
    }
};

QTEST_GUILESS_MAIN(TestTranscriptFormats)
#include "test_transcript_formats.moc"
