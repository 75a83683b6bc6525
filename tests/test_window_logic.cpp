/*
 * Checks the window's pure decision functions: badge, silence detection, history list, progress
 * and caption texts, playback position, transcript markup, live card and widths. Most tests are a
 * pair of slots, where the one ending in _data fills a table and Qt Test then runs its partner
 * once per row; QFETCH reads a column by name and QTEST compares a result with one, so column
 * names must match in both slots. The helpers at the top build audio samples and entries and turn
 * results into ordered lists that can be compared. No state passes from one row to the next,
 * because each run builds its own inputs.
 */
#include "catalogue/speech_models.h"
#include "theme/themes.h"
#include "view/history_view.h"
#include "view/live_card_view.h"
#include "view/model_options.h"
#include "view/progress_text.h"
#include "view/transcript_view_plan.h"
#include "utils/formatting.h"
#include "view/responsive_widths.h"
#include "audio/silence_detector.h"
#include "view/status_badge_content.h"

#include <QDateTime>
#include <QtEndian>
#include <QtTest>
#include <cmath>

// Lets a JobProgress travel through a test table, which stores its cells as QVariant. The macro
// has to stand outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(ambrel::JobProgress)

using namespace ambrel;

namespace {

// `count` samples of `value`, 16-bit little-endian.
QByteArray samples(qint16 value, int count)
{
    // The buffer starts uninitialized, which is fine only because the loop writes both bytes of
    // each sample. A count of 0 gives an empty array.
    QByteArray out(count * 2, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        qToLittleEndian<qint16>(value, out.data() + 2 * i);
    return out;
}

// An empty text is replaced by one made from the id, so this helper cannot build an entry without
// text; set the field afterwards for that.
TranscriptionEntry entry(const QString& id, EntryState state = EntryState::Active, const QString& text = {})
{
    TranscriptionEntry e;
    e.id = id;
    e.state = state;
    e.text = text.isEmpty() ? QStringLiteral("text of ") + id : text;
    return e;
}

QStringList ids_of(const QList<TranscriptionEntry>& entries)
{
    QStringList ids;
    for (const TranscriptionEntry& e : entries)
        ids.append(e.id);
    return ids;
}

// A QSet has no fixed order, so its ids are sorted before they are compared with a list.
QStringList sorted(const QSet<QString>& set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

}  // namespace

// The window's decisions that depend only on their inputs.
class WindowLogicTest : public QObject {
    Q_OBJECT
private slots:
    // The rows fix the order of precedence: transcribing, then recording, then the engine's own
    // state. The first two rows set the engine to Error as well, so a change in that order shows
    // up as the wrong text. The kind is stored as an int and cast back in the test.
    void badge_follows_the_first_matching_state_data()
    {
        QTest::addColumn<bool>("transcribing");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("text_color");
        QTest::addColumn<bool>("outlined");
        const Palette& p = LIGHT_THEME.palette;
        using K = WhisperRuntimeKind;
        QTest::newRow("transcribing beats recording and error")
            << true << true << int(K::Error) << "PROCESSING" << p.accent << p.surface << false;
        QTest::newRow("recording beats the engine") << false << true << int(K::Error) << "RECORDING" << p.success
                                                    << p.surface << false;
        QTest::newRow("ready") << false << false << int(K::Ready) << "READY" << p.success << p.surface << false;
        QTest::newRow("initializing") << false << false << int(K::Initializing) << "PREPARING" << p.accent
                                      << p.surface << false;
        QTest::newRow("error") << false << false << int(K::Error) << "ERROR" << p.danger << p.surface << false;
        QTest::newRow("unsupported") << false << false << int(K::Unsupported) << "UNSUPPORTED" << p.danger
                                     << p.surface << false;
        QTest::newRow("idle, on the alternate surface")
            << false << false << int(K::Idle) << "IDLE" << p.surface_alt << p.text_muted << true;
    }
    void badge_follows_the_first_matching_state()
    {
        QFETCH(bool, transcribing);
        QFETCH(bool, recording);
        QFETCH(int, kind);
        const BadgeContent content = status_badge_content(
            {transcribing, recording, {WhisperRuntimeKind(kind), std::nullopt}}, LIGHT_THEME.palette);
        QTEST(content.text, "text");
        QTEST(content.background, "background");
        QTEST(content.text_color, "text_color");
        QFETCH(bool, outlined);
        // Only the idle badge has a visible border; the others name "transparent" instead of
        // leaving the border empty.
        QCOMPARE(content.border, outlined ? LIGHT_THEME.palette.border : QStringLiteral("transparent"));
    }

    void silence_stops_after_the_threshold_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("chunks_to_stop");
        // 4096-byte chunks last 128 ms: 39 give 4992 ms, 40 give 5120 ms.
        QTest::newRow("5 s") << 5 << 40;
        QTest::newRow("below 3 s still waits 3 s") << 1 << 24;  // 23 give 2944 ms
        // 234 chunks give 29952 ms, just short of the threshold, and 235 give 30080 ms.
        QTest::newRow("30 s") << 30 << 235;
    }
    void silence_stops_after_the_threshold()
    {
        QFETCH(int, seconds);
        QFETCH(int, chunks_to_stop);
        SilenceDetector detector;
        const QByteArray quiet = samples(0, 2048);
        // Every chunk before the last must answer false, so stopping too early fails as well as
        // stopping too late. The message names the chunk at which it happened.
        for (int i = 1; i < chunks_to_stop; ++i)
            QVERIFY2(!detector.feed(quiet, seconds), qPrintable(QString::number(i)));
        QVERIFY(detector.feed(quiet, seconds));
        QCOMPARE(detector.silence_ms(), 0.0);  // the count starts again after a stop
    }

    void loudness_bounds_data()
    {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<bool>("loud");
        // Four samples of 1200, 0, 0 and 0 have a peak of 1200 and a mean of 1200 / 4 = 300. Both
        // bounds are met exactly, and a chunk is loud only above one of them.
        QByteArray peak_and_mean_at_bounds = samples(1200, 1) + samples(0, 3);  // mean 300
        QTest::newRow("peak 1200 and mean 300 are quiet") << peak_and_mean_at_bounds << false;
        // The 100 zeros bring the mean down to about 12, so the peak alone makes this chunk loud.
        QTest::newRow("peak 1201 is loud") << samples(1201, 1) + samples(0, 100) << true;
        // The peak is only 301 here, far below 1200, so the mean alone decides.
        QTest::newRow("mean above 300 is loud") << samples(301, 50) << true;
        // The magnitude 32768 does not fit in 16 bits. Taken in that type it could stay negative
        // and the loudest possible sample would pass for quiet.
        QTest::newRow("-32768 counts as 32768") << samples(-32768, 1) + samples(0, 100) << true;
        // With no whole sample there is nothing to take a mean of, and the chunk must not end the
        // silence.
        QTest::newRow("a lone odd byte is no sample") << QByteArray(1, '\x7f') << false;
    }
    void loudness_bounds()
    {
        QFETCH(QByteArray, chunk);
        QFETCH(bool, loud);
        SilenceDetector detector;
        // One second of silence is counted first, so that a reset to 0 can be told from a chunk
        // that left the count alone. The limit of 30 s is too far off for a stop to reset it
        // instead.
        const QByteArray quiet = samples(0, 16000);  // 1 s
        QVERIFY(!detector.feed(quiet, 30));
        detector.feed(chunk, 30);
        // The quiet case checks a lower bound because a quiet chunk may add its own length: four
        // samples are 0.25 ms.
        if (loud)
            QCOMPARE(detector.silence_ms(), 0.0);
        else
            QVERIFY(detector.silence_ms() >= 1000.0);
    }

    void history_plan_data()
    {
        QTest::addColumn<QList<TranscriptionEntry>>("entries");
        QTest::addColumn<HistoryTab>("tab");
        QTest::addColumn<bool>("recycle_bin");
        QTest::addColumn<QStringList>("known");
        QTest::addColumn<HistoryTab>("shown_tab");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("highlighted");
        const auto trashed = [](const QString& id) { return entry(id, EntryState::Trashed); };
        const QList<TranscriptionEntry> mixed{entry("n"), entry("a"), trashed("t")};
        // With no known ids each entry would count as new, so an empty set is taken as the first
        // refresh and nothing flashes.
        QTest::newRow("first refresh highlights nothing")
            << mixed << HistoryTab::Active << true << QStringList{} << HistoryTab::Active << QStringList{"n", "a"} << QStringList{};
        QTest::newRow("a new entry flashes on the active tab")
            << mixed << HistoryTab::Active << true << QStringList{"a", "t"} << HistoryTab::Active << QStringList{"n", "a"}
            << QStringList{"n"};
        // Ids are remembered across both tabs. The entry "n" appears in the bin for the first
        // time, but it was already known while active, so it does not flash.
        QTest::newRow("an entry moved to the bin was known")
            << QList<TranscriptionEntry>{entry("a"), trashed("n")} << HistoryTab::Trash << true << QStringList{"n", "a"}
            << HistoryTab::Trash << QStringList{"n"} << QStringList{};
        QTest::newRow("bin off and empty brings the active tab back")
            << QList<TranscriptionEntry>{entry("n"), entry("a")} << HistoryTab::Trash << false << QStringList{"n", "a"}
            << HistoryTab::Active << QStringList{"n", "a"} << QStringList{};
        // Trashed entries stay reachable after the bin is turned off; the tab goes away only once
        // it is empty, as in the row before.
        QTest::newRow("bin off but holding entries keeps its tab")
            << mixed << HistoryTab::Trash << false << QStringList{"n", "a", "t"} << HistoryTab::Trash << QStringList{"t"}
            << QStringList{};
        QTest::newRow("new entries on the other tab do not flash")
            << mixed << HistoryTab::Trash << true << QStringList{"t"} << HistoryTab::Trash << QStringList{"t"} << QStringList{};
    }
    void history_plan()
    {
        QFETCH(QList<TranscriptionEntry>, entries);
        QFETCH(HistoryTab, tab);
        QFETCH(bool, recycle_bin);
        QFETCH(QStringList, known);
        const HistoryView view = plan_history({entries, tab, recycle_bin, QSet<QString>(known.begin(), known.end())});
        QTEST(view.tab, "shown_tab");
        QTEST(ids_of(view.shown()), "shown");
        QTEST(sorted(view.highlight_ids), "highlighted");
        // The ids of the hidden tab's entries are remembered too. Otherwise they would flash as
        // new when the user changes tabs.
        QCOMPARE(view.known_ids.size(), entries.size());
    }

    void selection_keeps_list_order_and_joins_with_a_blank_line()
    {
        const QList<TranscriptionEntry> list{entry("new", EntryState::Active, "Newer"),
                                             entry("old", EntryState::Active, "Older")};
        // The ids are given in the opposite order to the list, with one that matches nothing. The
        // result follows the list and leaves the unknown id out without an error.
        const QList<TranscriptionEntry> picked = select_entries(list, {"old", "new", "missing"});
        QCOMPARE(ids_of(picked), (QStringList{"new", "old"}));
        QCOMPARE(joined_texts(picked), QStringLiteral("Newer\n\nOlder"));
        QVERIFY(select_entries(list, {"missing"}).isEmpty());
    }

    void save_name_data()
    {
        QTest::addColumn<QList<TranscriptionEntry>>("entries");
        QTest::addColumn<QString>("name");
        TranscriptionEntry one = entry("a");
        // The date is built in local time and the name is expected in local time, so the row holds
        // in whatever time zone the test runs.
        one.created_at = double(QDateTime(QDate(2025, 3, 4), QTime(9, 15, 2)).toSecsSinceEpoch());
        TranscriptionEntry unformattable = entry("b");
        // NaN stands for a stored time that no date can be made from; the name is then left with
        // its extension only.
        unformattable.created_at = std::nan("");
        QTest::newRow("one entry: its local time") << QList<TranscriptionEntry>{one} << "2025-03-04_09-15-02.txt";
        QTest::newRow("several") << QList<TranscriptionEntry>{one, entry("c")} << "transcription.txt";
        QTest::newRow("a time that cannot be shown") << QList<TranscriptionEntry>{unformattable} << ".txt";
    }
    void save_name()
    {
        QFETCH(QList<TranscriptionEntry>, entries);
        QTEST(default_save_name(entries), "name");
    }

    void progress_texts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("clamped");
        QTest::addColumn<QString>("label");
        // The number stays 0 while the label reads 1%: the lift to 1 belongs to percent_text, not
        // to clamp_percent.
        QTest::newRow("0 reads 1%") << 0.0 << 0 << "1%";
        // The fraction is cut off, not rounded, so 42.9 gives 42.
        QTest::newRow("whole part") << 42.9 << 42 << "42%";
        QTest::newRow("above 100") << 250.0 << 100 << "100%";
        QTest::newRow("below 0") << -3.0 << 0 << "1%";
    }
    void progress_texts()
    {
        QFETCH(double, value);
        QFETCH(int, clamped);
        QCOMPARE(clamp_percent(value), clamped);
        QTEST(percent_text(clamped), "label");
    }

    void progress_plan_data()
    {
        QTest::addColumn<JobProgress>("progress");
        QTest::addColumn<qint64>("hint_ms");
        QTest::addColumn<QString>("heard");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QString>("shown_heard");
        const QString model = QStringLiteral("precise");
        // 49 characters eight times over make 391 once trimmed, well past the 180 that are kept.
        const QString long_text = QStringLiteral("one two three four five six seven eight nine ten ").repeated(8);
        QTest::newRow("an import before its length is known")
            << JobProgress{0.0, 0} << qint64(0) << QString() << "Processing your clip with precise model." << "1%"
            << QString() << QString();
        // The hint gives the caption its length, 7400 ms as 0:07, but the position needs the
        // audio's own length, which is 0 here.
        QTest::newRow("a short recording: no position")
            << JobProgress{0.5, 0} << qint64(7400) << QString() << "Processing ~0:07 with precise model." << "50%"
            << QString() << QString();
        // 0.2155 of 3480 s is 749.94 s, shown as 12:30, while the percentage drops its fraction
        // and reads 21%.
        QTest::newRow("the audio's length wins over the hint")
            << JobProgress{0.2155, 58 * 60000} << qint64(7400) << QString() << "Processing ~58:00 with precise model."
            << "21%" << "12:30 of 58:00" << QString();
        // 60000 ms is the boundary case: a clip of exactly one minute already gets a position.
        QTest::newRow("a minute long shows where it is")
            << JobProgress{1.0, 60000} << qint64(0) << QString() << "Processing ~1:00 with precise model." << "100%"
            << "1:00 of 1:00" << QString();
        QTest::newRow("a fraction past the end stays at the end")
            << JobProgress{1.7, 90000} << qint64(0) << QString() << "Processing ~1:30 with precise model." << "100%"
            << "1:30 of 1:30" << QString();
        QTest::newRow("heard text, spaces made single")
            << JobProgress{0.1, 0} << qint64(0) << QStringLiteral(" Hello\n  there. ")
            << "Processing your clip with precise model." << "10%" << QString() << "Hello there.";
        // The end of a long text, from a whole word, marked as cut.
        const QString tail = QStringLiteral("\u2026") + long_text.trimmed().right(180).section(QLatin1Char(' '), 1);
        // The last 180 characters begin inside "four", with "our". That piece and its space are
        // dropped, so the text starts at "five" with 176 characters, and the ellipsis makes 177.
        QTest::newRow("a long text shows its end")
            << JobProgress{0.1, 0} << qint64(0) << long_text << "Processing your clip with precise model." << "10%"
            << QString() << tail;
    }
    void progress_heard_without_spaces()
    {
        // Text without spaces is cut anywhere, never between a character's halves.
        const QString han = QString::fromUtf8("\xe4\xbd\xa0\xe5\xa5\xbd").repeated(100);
        const QString wide = QString::fromUtf8("\xf0\x9f\x98\x80").repeated(100);  // two UTF-16 units each
        for (const QString& text : {han, wide}) {
            // Both texts are 200 UTF-16 units long, so both are cut. The first unit of the result
            // is the ellipsis, and what follows must be an unchanged end of the input.
            const QString heard = plan_progress({0.5, 0}, 0, QStringLiteral("x"), text).heard;
            QVERIFY(heard.startsWith(QStringLiteral("\u2026")));
            QVERIFY(text.endsWith(heard.mid(1)));
            QVERIFY(!heard.at(1).isLowSurrogate());
            QVERIFY(heard.size() <= 181);
        }
    }

    void progress_plan()
    {
        QFETCH(JobProgress, progress);
        QFETCH(qint64, hint_ms);
        QFETCH(QString, heard);
        const ProgressView view = plan_progress(progress, hint_ms, QStringLiteral("precise"), heard);
        QTEST(view.caption, "caption");
        QTEST(view.percent_label, "percent");
        QTEST(view.position, "position");
        QTEST(view.heard, "shown_heard");
        // 180 units of text and one for the ellipsis.
        QVERIFY(view.heard.size() <= 181);
    }

    void play_place_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<int>("segment");
        QTest::addColumn<int>("word");
        // A pair of -1 means that nothing is lit. A segment without a word, as in 1 and -1, means
        // that the segment is playing but no word in it can be marked.
        QTest::newRow("before the first segment") << qint64(-1) << -1 << -1;
        QTest::newRow("the first word's start") << qint64(100) << 0 << 0;
        QTest::newRow("inside the second word") << qint64(700) << 0 << 1;
        // The second word ends at 900 and its segment at 1000. At 950 the word stays lit, since a
        // word gives way only to the next word or to the segment's end.
        QTest::newRow("the pause after a word keeps it lit") << qint64(950) << 0 << 1;
        QTest::newRow("between segments: nothing") << qint64(1500) << -1 << -1;
        QTest::newRow("a segment without words") << qint64(2500) << 1 << -1;
        // Starts are inclusive and ends exclusive: 100 lies in the first segment, 3000 no longer
        // in the second. Segments that touch therefore never both claim a position.
        QTest::newRow("a segment's end is past it") << qint64(3000) << -1 << -1;
        QTest::newRow("before the first word of its segment") << qint64(4050) << 2 << -1;
        QTest::newRow("after the last") << qint64(99999) << -1 << -1;
    }
    void play_place()
    {
        const QList<TranscriptionSegment> segments{
            {0, "a b", 100, 1000, std::nullopt, {{"a", 100, 500, 1}, {"b", 600, 900, 1}}, std::nullopt, {}},
            {1, "c", 2000, 3000, std::nullopt, {}, std::nullopt, {}},
            {2, "d", 4000, 5000, std::nullopt, {{"d", 4100, 4900, 1}}, std::nullopt, {}}};
        QFETCH(qint64, position);
        QFETCH(int, segment);
        QFETCH(int, word);
        QCOMPARE(place_at(segments, position), (PlayPlace{segment, word}));
    }

    void again_choice_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("made_with");
        QTest::addColumn<int>("choice");
        // The choice is an index into the installed models. The entry holds a full path, and only
        // its file name is matched, so /models/a.bin rules out a.bin and leaves index 1.
        QTest::newRow("another model than the entry's") << QStringList{"a.bin", "b.bin"} << "/models/a.bin" << 1;
        QTest::newRow("the first when the entry's is not installed") << QStringList{"a.bin", "b.bin"} << "c.bin" << 0;
        QTest::newRow("its own when it is the only one") << QStringList{"a.bin"} << "/m/a.bin" << 0;
        QTest::newRow("an entry that names no model") << QStringList{"a.bin", "b.bin"} << QString() << 0;
        // With no models there is no valid index, so a caller has to check for -1 before using the
        // result.
        QTest::newRow("nothing installed") << QStringList{} << "a.bin" << -1;
    }
    void again_choice()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, made_with);
        QList<AgainModel> models;
        for (const QString& name : installed)
            models.append({name, name});
        // The namespace is spelled out because this slot has the same name and would hide the
        // function. A null string in the table stands for an entry without a model and becomes
        // nullopt.
        QTEST(ambrel::again_choice(models, made_with.isNull() ? std::nullopt : std::optional(made_with)), "choice");
    }

    void transcript_view_links_and_keys()
    {
        const TranscriptionSegment segment{
            0, "<b> & c", 1000, 2000, std::nullopt, {{"<b>", 1100, 1400, 1}, {"&", 1500, 1600, 1}}, std::nullopt, {}};
        QCOMPARE(seek_for_link(segment, "s"), qint64(1000));
        QCOMPARE(seek_for_link(segment, "w:1"), qint64(1500));
        // One past the last word, a negative index, a non-number, a foreign address and an empty
        // link all give -1, which cannot be mistaken for a real time because those start at 0.
        for (const char* none : {"w:2", "w:-1", "w:x", "http://example.org", ""})
            QCOMPARE(seek_for_link(segment, none), qint64(-1));
        const SegmentColors colors{QColor("#111111"), QColor("#ffffff"), QColor("#0000ff")};
        // Word 1, the "&", is the one being played. It gets the second color for its text and the
        // third for its background, and the count below makes sure no other word is lit.
        const QString html = segment_html(segment, 1, colors);
        // A transcript is never markup.
        QVERIFY(html.contains(">&lt;b&gt;</a>"));
        QVERIFY(html.contains("color:#ffffff;background-color:#0000ff;text-decoration:none;\">&amp;</a>"));
        QCOMPARE(html.count("background-color"), 1);
        // A word too long for a line can still wrap.
        TranscriptionSegment noise = segment;
        // Thirty letters offer no place to break a line, so a zero-width space is expected after
        // the first 20.
        noise.words[0].text = QString(30, QLatin1Char('x'));
        QVERIFY(segment_html(noise, -1, colors).contains(QString(20, QLatin1Char('x')) + QChar(0x200B) + "xxx"));
        // Without word times the whole text becomes one link to the segment's start, and it is
        // escaped just like single words are.
        TranscriptionSegment wordless = segment;
        wordless.words.clear();
        QCOMPARE(segment_html(wordless, -1, colors),
                 QStringLiteral("<a href=\"s\" style=\"color:#111111;text-decoration:none;\">&lt;b&gt; &amp; c</a>"));
        // The step is 5000 ms, as 10000 to 15000 shows. 3000 back would be -2000 and 58000 forward
        // 63000, so both stop at the ends of the clip.
        QCOMPARE(stepped_position(3000, -KEY_STEP_MS, 60000), qint64(0));
        QCOMPARE(stepped_position(58000, KEY_STEP_MS, 60000), qint64(60000));
        QCOMPARE(stepped_position(10000, KEY_STEP_MS, 60000), qint64(15000));
        QCOMPARE(play_time_text(12400, 90000), QStringLiteral("0:12 / 1:30"));
        QCOMPARE(speed_text(1.5), QStringLiteral("1.5\u00d7"));
    }

    void progress_caption_and_fraction()
    {
        QCOMPARE(progress_caption(std::nullopt, model_label_for(DEFAULT_MODEL_NAME, true)),
                 QStringLiteral("Processing your clip with quicker model."));
        QCOMPARE(progress_caption(7400, model_label_for(AVERAGE_MODEL_NAME, true)),
                 QStringLiteral("Processing ~0:07 with average model."));
        // A length of 0 counts as unknown, the same as nullopt, so the caption never says 0:00.
        QCOMPARE(progress_caption(0, "x"), QStringLiteral("Processing your clip with x model."));
        // Cutting rather than rounding keeps 100 for a job that has really reached its end.
        QCOMPARE(fraction_to_percent(0.999), 99);
        QCOMPARE(fraction_to_percent(1.5), 100);
        QCOMPARE(fraction_to_percent(-1.0), 0);
    }

    void model_labels()
    {
        QCOMPARE(model_label_for(AVERAGE_MODEL_NAME), QStringLiteral("Average"));
        QCOMPARE(model_label_for(AVERAGE_MODEL_NAME, true), QStringLiteral("average"));
        // A name without a label of its own is shown as it is; the second argument only puts it in
        // lower case for use inside a sentence.
        QCOMPARE(model_label_for("My-Model.bin"), QStringLiteral("My-Model.bin"));
        QCOMPARE(model_label_for("My-Model.bin", true), QStringLiteral("my-model.bin"));
        SettingsState settings;
        // A name that is set but empty falls back to the default just as a missing one does.
        settings.preferred_model_name = QString();
        QCOMPARE(preferred_model_name(settings), DEFAULT_MODEL_NAME);
        settings.preferred_model_name = std::nullopt;
        QCOMPARE(preferred_model_name(settings), DEFAULT_MODEL_NAME);
    }

    void live_card_keeps_the_newest_words_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString words = QStringLiteral("word ").repeated(100).trimmed();  // 499 characters
        const QString fits = QString(LIVE_CARD_MAX_CHARS, QLatin1Char('a'));
        QTest::newRow("short") << "Hello there" << "Hello there";
        QTest::newRow("exactly the limit") << fits << fits;
        // 64 whole words are kept, 64 * 5 - 1 = 319 characters, after the ellipsis. A word that
        // the cut would split is dropped.
        QTest::newRow("long: from a word's start")
            << words << QStringLiteral("\u2026") + QStringLiteral("word ").repeated(63) + "word";
        // With no blank to cut at, the text is cut inside the word: two characters over the limit,
        // so the first two go.
        QTest::newRow("one long word") << fits + "bc" << QStringLiteral("\u2026") + fits.mid(2) + "bc";
    }
    void live_card_keeps_the_newest_words()
    {
        QFETCH(QString, text);
        const LiveCardView view = plan_live_card(true, {LiveKind::Running, text, std::nullopt, {}}, true);
        QCOMPARE(view.look, LiveCardView::Look::Text);
        QTEST(view.text, "shown");
        // The ellipsis comes on top of the limit, hence the extra one.
        QVERIFY(view.text.size() <= LIVE_CARD_MAX_CHARS + 1);
    }

    void responsive_widths_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("section_max");
        QTest::addColumn<int>("subtitle_max");
        // 56 of the window's width are not available: 720 - 56 = 664. The subtitle gets 0.65 of
        // that, 431.6, cut to 431.
        QTest::newRow("minimum window") << 720 << 664 << 431;
        QTest::newRow("start-up size") << 900 << 844 << 548;
        // The subtitle has a lower bound of its own: 0.65 of 320 would be 208, yet 260 is
        // expected.
        QTest::newRow("never below 320") << 200 << 320 << 260;
    }
    void responsive_widths()
    {
        QFETCH(int, window);
        const int available = ResponsiveWidths::available(window);
        QTEST(ResponsiveWidths::section_max(available, std::nullopt), "section_max");
        QTEST(ResponsiveWidths::subtitle_max(available, 0.65), "subtitle_max");
        // A width passed in by the caller comes back unchanged, even the 100 below, which is under
        // the usual 320. Without one, the minimum gives way to a space of only 300.
        QCOMPARE(ResponsiveWidths::section_min(available, 220), 220);
        QCOMPARE(ResponsiveWidths::section_min(300, std::nullopt), 300);
        QCOMPARE(ResponsiveWidths::section_max(available, 100), 100);
    }
};

// No application object is created, so the functions tested here must not need an event loop. The
// moc output is included below because the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(WindowLogicTest)
#include "test_window_logic.moc"
