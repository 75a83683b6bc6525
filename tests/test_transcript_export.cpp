/*
 * Checks what a stored transcript entry turns into on export: contents in four formats, planned
 * file paths, and the links between formats, filters and file endings. One helper builds the
 * entries in memory, and the tests read paths and contents from the returned plan without opening
 * a file. A small parser reads subtitles back into start and end times, so SubRip and WebVTT can
 * share an expectation; where line breaks matter, the full text is compared.
 */
#include "view/transcript_export.h"

#include <QRegularExpression>
#include <QtTest>
#include <nlohmann/json.hpp>

using namespace ambrel;

namespace {

// Builds an entry whose duration, 4200 ms, equals the end of the last segment in kTwo. With an
// empty list, the text and the duration are what an exporter has left to make a cue from.
TranscriptionEntry entry_with(QList<TranscriptionSegment> segments, const QString& text = "Hello there. Bye.")
{
    TranscriptionEntry entry;
    entry.id = "tx-1";
    entry.created_at = 1741079702;  // local time, whatever the zone
    entry.text = text;
    entry.duration_ms = 4200;
    entry.audio_path = "/home/u/.local/share/Ambrel/recordings/talk.wav";
    entry.segments = std::move(segments);
    return entry;
}

const QList<TranscriptionSegment> kTwo{{0, "Hello there.", 0, 1500, std::nullopt, {}, std::nullopt, {}},
                                       {1, "Bye.", 1500, 4200, std::nullopt, {}, std::nullopt, {}}};

// The cues of SubRip or WebVTT text: (start ms, end ms) per timing line.
QList<QPair<qint64, qint64>> cues(const QString& text)
{
    // Matches a whole timing line with either separator before the milliseconds, comma or dot.
    // Multiline mode lets ^ and $ match at line ends; without it, no timing line inside a longer
    // text would be found. Groups 1 to 4 hold the start, 5 to 8 the end.
    static const QRegularExpression timing(
        QStringLiteral("^(\\d+):(\\d\\d):(\\d\\d)[,.](\\d{3}) --> (\\d+):(\\d\\d):(\\d\\d)[,.](\\d{3})$"),
        QRegularExpression::MultilineOption);
    QList<QPair<qint64, qint64>> found;
    auto it = timing.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // Four groups in a row make one time, so first is 1 or 5. For 00:00:04,200 this gives ((0
        // * 60 + 0) * 60 + 4) * 1000 + 200 = 4200.
        auto ms = [&m](int first) {
            return ((m.captured(first).toLongLong() * 60 + m.captured(first + 1).toLongLong()) * 60
                    + m.captured(first + 2).toLongLong()) * 1000 + m.captured(first + 3).toLongLong();
        };
        found.append({ms(1), ms(5)});
    }
    return found;
}

}  // namespace

class TranscriptExportTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before the slot of the same name without _data and runs that slot once per
    // row. Without segments, the expected cue spans 0 to 4200, the entry's duration.
    void subtitles_parse_back_to_the_segments_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("with_segments");
        QTest::addColumn<QList<QPair<qint64, qint64>>>("expected");
        const QList<QPair<qint64, qint64>> two{{0, 1500}, {1500, 4200}};
        const QList<QPair<qint64, qint64>> whole{{0, 4200}};
        QTest::newRow("SubRip") << int(OutputFormat::Srt) << true << two;
        QTest::newRow("WebVTT") << int(OutputFormat::Vtt) << true << two;
        QTest::newRow("SubRip without segments: one cue") << int(OutputFormat::Srt) << false << whole;
        QTest::newRow("WebVTT without segments: one cue") << int(OutputFormat::Vtt) << false << whole;
    }
    void subtitles_parse_back_to_the_segments()
    {
        QFETCH(int, format);
        QFETCH(bool, with_segments);
        const QString text = export_contents(entry_with(with_segments ? kTwo : QList<TranscriptionSegment>{}),
                                             OutputFormat(format));
        QTEST(cues(text), "expected");
        if (OutputFormat(format) == OutputFormat::Vtt)
            QVERIFY(text.startsWith("WEBVTT\n"));
        QVERIFY(text.contains(with_segments ? "Bye." : "Hello there. Bye."));
    }

    void json_and_text_hold_the_entry()
    {
        const nlohmann::json document =
            nlohmann::json::parse(export_contents(entry_with({}), OutputFormat::Json).toStdString());
        QCOMPARE(QString::fromStdString(document["text"]), QString("Hello there. Bye."));
        QCOMPARE(document["duration_ms"].get<qint64>(), 4200);
        // An entry without segments still exports one, ending at the entry's duration.
        QCOMPARE(document["segments"].size(), std::size_t(1));
        QCOMPARE(document["segments"][0]["end_ms"].get<qint64>(), 4200);
        QCOMPARE(QString::fromStdString(document["file"]), entry_with({}).audio_path);

        QCOMPARE(export_contents(entry_with(kTwo), OutputFormat::Text), QString("Hello there. Bye.\n"));
        // Nothing to say: no cue at all.
        QCOMPARE(cues(export_contents(entry_with({}, "  "), OutputFormat::Srt)).size(), 0);
    }

    // An entry's timed words reach the JSON, and the subtitles, cut by the limits given.
    void timed_words_shape_the_subtitles()
    {
        const QList<TranscriptionSegment> timed{
            {0, "Hello there my friend.", 0, 1900, std::nullopt,
             {{"Hello", 0, 400, 0.5}, {"there", 500, 900, 1}, {"my", 1000, 1200, 1}, {"friend.", 1300, 1900, 1}}, std::nullopt, {}}};
        const TranscriptionEntry entry = entry_with(timed, "Hello there my friend.");
        QCOMPARE(export_contents(entry, OutputFormat::Srt),
                 QString("1\n00:00:00,000 --> 00:00:01,900\nHello there my friend.\n\n"));
        // At 12 characters a line, "Hello there" (11) fits and adding "my" would make 14, so the
        // text wraps. The whole lasts 1.9 s, below 7 s, so it stays one cue.
        QCOMPARE(export_contents(entry, OutputFormat::Srt, {12, 7.0}),
                 QString("1\n00:00:00,000 --> 00:00:01,900\nHello there\nmy friend.\n\n"));
        // With at most 1 s per cue, "there" still fits, ending at 900 ms, but "my" would stretch
        // the cue to 1200 ms. A new cue therefore starts at 1000 ms and lasts 900 ms.
        QCOMPARE(plan_export({entry}, "/out", OutputFormat::Vtt, {12, 1.0}).first().contents,
                 QString("WEBVTT\n\n00:00:00.000 --> 00:00:00.900\nHello there\n\n"
                         "00:00:01.000 --> 00:00:01.900\nmy friend.\n\n"));

        const nlohmann::json words =
            nlohmann::json::parse(export_contents(entry, OutputFormat::Json).toStdString())["segments"][0]["words"];
        QCOMPARE(words.size(), std::size_t(4));
        QCOMPARE(QString::fromStdString(words[3]["text"]), QString("friend."));
        QCOMPARE(words[3]["start_ms"].get<qint64>(), 1300);
        QCOMPARE(words[3]["end_ms"].get<qint64>(), 1900);
        QCOMPARE(words[0]["probability"].get<double>(), 0.5);
    }

    void several_entries_get_one_file_each_named_by_time()
    {
        TranscriptionEntry first = entry_with(kTwo);
        TranscriptionEntry same_second = entry_with({});
        same_second.id = "tx-2";
        TranscriptionEntry later = entry_with(kTwo);
        later.id = "tx-3";
        later.created_at += 61;
        const QList<ExportFile> files = plan_export({first, same_second, later}, "/out", OutputFormat::Vtt);
        QCOMPARE(files.size(), 3);
        // Cutting the four characters of ".vtt" leaves the time stamp. It is taken from the code
        // under test because local time depends on the machine's zone; the pattern below checks
        // its shape.
        const QString stamp = export_file_name(first, OutputFormat::Vtt).chopped(4);
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d$").match(stamp).hasMatch());
        QCOMPARE(files[0].path, "/out/" + stamp + ".vtt");
        // Two entries of the same second would share one path, so the later one in the list gets
        // "-2".
        QCOMPARE(files[1].path, "/out/" + stamp + "-2.vtt");
        QCOMPARE(files[2].path, "/out/" + export_file_name(later, OutputFormat::Vtt));
        QCOMPARE(cues(files[0].contents).size(), 2);
        QCOMPARE(cues(files[1].contents).size(), 1);
    }

    void filters_name_the_formats()
    {
        const QStringList filters = export_filters().split(";;");
        QCOMPARE(filters.size(), 4);
        for (const QString& filter : filters) {
            const auto format = export_format_for_filter(filter);
            QVERIFY(format);
            QVERIFY(filter.endsWith("(*." + export_extension(*format) + ")"));
        }
        QCOMPARE(export_format_for_filter("All Files (*)"), std::nullopt);
        QCOMPARE(with_export_extension("/a/b", OutputFormat::Srt), QString("/a/b.srt"));
        QCOMPARE(export_format_for_path("/a/notes.json"), OutputFormat::Json);
        QCOMPARE(export_format_for_path("/a/Talk.VTT"), OutputFormat::Vtt);
        QCOMPARE(export_format_for_path("/a/talk.txt"), OutputFormat::Text);
        // A name without a known ending gives no format: "srt" alone has no dot, and a dot in a
        // directory name does not count.
        for (const char* none : {"/a/talk", "/a/talk.backup", "/a/srt", "/a.srt/talk"})
            QCOMPARE(export_format_for_path(none), std::nullopt);
        // An ending that already fits in another case is kept, not doubled to .SRT.srt.
        QCOMPARE(with_export_extension("/a/b.SRT", OutputFormat::Srt), QString("/a/b.SRT"));
    }
};

QTEST_APPLESS_MAIN(TranscriptExportTest)
#include "test_transcript_export.moc"
