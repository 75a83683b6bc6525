/*
 * Checks how recognised segments with word times are cut into subtitle cues, and how the width of
 * a line is counted. Fixed rows build segments from plain text, cut them and compare the result,
 * written out as one string, with the exact cues wanted. Seeded random talk has no such list of
 * wanted cues, so there the cues are walked beside the words they came from and tested against the
 * rules. The width function is tested on its own first, because the walk measures lines with it.
 */
#include "services/subtitle_cues.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace ambrel;

namespace {

// Timed words from `text` split at blanks, each `word_ms` long and `gap_ms` after
// the one before; a "|" between words adds `pause_ms` there instead of the gap.
QList<ResultWord> timed_words(const QString& text, qint64 start, qint64 word_ms, qint64 gap_ms = 100,
                              qint64 pause_ms = 0)
{
    QList<ResultWord> words;
    // Holds the end of the last word added. For "Wait for it | now." from 0, with 300 ms words,
    // 100 ms gaps and a 1000 ms pause, "it" ends at 1100 and "now." runs from 2100 to 2400.
    qint64 at = start;
    bool paused = false;
    for (const QString& token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (token == QLatin1String("|")) {
            paused = true;
            continue;
        }
        // No gap goes before the first word, so it begins exactly at `start`, even after a leading
        // "|".
        if (!words.isEmpty())
            at += paused ? pause_ms : gap_ms;
        paused = false;
        words.append({token, at, at + word_ms, 0.9});
        at += word_ms;
    }
    return words;
}

// A segment holding the words, with their text and times.
ResultSegment segment_of(const QList<ResultWord>& words, int id = 0)
{
    QStringList texts;
    for (const ResultWord& word : words)
        texts << word.text;
    // Reads the first and last word, so the list must not be empty. Segments without words are
    // written out by hand instead.
    return {id, texts.join(QLatin1Char(' ')), words.first().start, words.last().end, std::nullopt, words};
}

// "start-end: line | line" per cue, one cue a line.
QString described(const QList<SubtitleCue>& cues)
{
    // No cues give an empty string, which is what a row expecting no cue compares with.
    QStringList out;
    for (const SubtitleCue& cue : cues)
        out << QStringLiteral("%1-%2: %3").arg(cue.start).arg(cue.end).arg(cue.lines.join(QLatin1String(" | ")));
    return out.join(QLatin1Char('\n'));
}

// An empty line would count as a single word too, so callers that use this to excuse a limit must
// rule out blank lines themselves.
bool is_single_word(const QString& line) { return !line.contains(QLatin1Char(' ')); }

// A made-up talk: numbered words (each one of its kind) of up to 14 characters, now
// and then one longer than any line or lasting longer than any cue, or with a
// combining mark; sentence and clause marks, gaps of up to 0.3 s and now and then
// pauses of up to 1.5 s; segments of 1 to 60 words, some without words between.
QList<ResultSegment> generated_talk(quint32 seed, qint64 length_ms)
{
    // The same seed gives the same talk, so a failing row can be run again unchanged.
    QRandomGenerator random(seed);
    QList<ResultSegment> segments;
    qint64 at = 0;
    int number = 0;
    // The length is looked at between segments only, so the last segment may run past it.
    while (at < length_ms) {
        if (random.bounded(10) == 0) {
            segments.append({int(segments.size()), QStringLiteral("[music]"), at, at + 2000, std::nullopt, {}});
            at += 2000;
            continue;
        }
        QList<ResultWord> words;
        const int count = 1 + random.bounded(60);
        for (int i = 0; i < count; ++i) {
            const int kind = random.bounded(100);
            // A least size, not an exact one: the word's number can make it longer ("w100x" has
            // five characters even when this is 1), and the marks below are added on top.
            const int letters = kind == 0 ? 45 + random.bounded(20) : 1 + random.bounded(14);
            // The running number makes each word different, so a word lost, shown twice or out of
            // order cannot match its neighbour by chance.
            QString text = QStringLiteral("w%1x").arg(number++);
            while (text.size() < letters)
                text += QChar(u'a' + random.bounded(26));
            if (kind == 1)
                text += QStringLiteral("\u00e9\u0301");  // a combining mark: no extra character
            const int mark = random.bounded(10);
            if (mark == 0)
                text += QLatin1Char('.');
            else if (mark == 1)
                text += QLatin1Char(',');
            // One gap in twenty is 500 to 1499 ms, which falls on both sides of the one-second
            // pause that starts a new cue; the others stay below 300 ms.
            const int gap = random.bounded(20) == 0 ? 500 + random.bounded(1000) : random.bounded(300);
            const qint64 start = at + gap;
            // Longer words last longer: 140 ms for one letter, 920 ms for 14. Under the 0.3 s
            // limit a word is already too long from four letters (320 ms).
            const qint64 length = kind == 2 ? 9000 : 80 + 60 * qint64(letters);
            words.append({text, start, start + length, 1.0});
            at = start + length;
        }
        segments.append(segment_of(words, int(segments.size())));
    }
    return segments;
}

}  // namespace

// Qt Test runs each slot once for every row that the slot of the same name ending in _data adds.
class SubtitleCuesTest : public QObject {
    Q_OBJECT

private slots:
    void widths_count_what_a_reader_sees_data()
    {
        QTest::addColumn<QString>("text");
        // A row value must have exactly its column's type, hence the qsizetype casts on the
        // numbers below.
        QTest::addColumn<qsizetype>("width");
        QTest::newRow("empty") << QString() << qsizetype(0);
        QTest::newRow("ASCII") << QStringLiteral("Hello,") << qsizetype(6);
        QTest::newRow("accented, precomposed") << QStringLiteral("Gr\u00fc\u00dfe") << qsizetype(5);
        QTest::newRow("combining mark") << QStringLiteral("nai\u0308ve") << qsizetype(5);
        QTest::newRow("beyond the BMP") << QStringLiteral("\U0001F600!") << qsizetype(2);
        // Four UTF-16 units and two code points, yet one character to the reader.
        QTest::newRow("emoji with a skin tone") << QStringLiteral("\U0001F44D\U0001F3FD") << qsizetype(1);
        QTest::newRow("flag") << QStringLiteral("\U0001F1E9\U0001F1EA") << qsizetype(1);
        // Wide characters count as one each, not as two columns.
        QTest::newRow("CJK") << QStringLiteral("\u6771\u4eac") << qsizetype(2);
        QTest::newRow("unpaired surrogate") << QString(QChar(0xD800)) << qsizetype(1);
    }
    void widths_count_what_a_reader_sees()
    {
        QFETCH(QString, text);
        QTEST(subtitle_text_width(text), "width");
    }

    void cues_data()
    {
        QTest::addColumn<QList<ResultSegment>>("segments");
        QTest::addColumn<int>("max_line_chars");
        QTest::addColumn<double>("max_cue_seconds");
        QTest::addColumn<QString>("expected");  // described()

        QTest::newRow("short sentence: one line")
            << QList<ResultSegment>{segment_of(timed_words("Hello there.", 500, 400))} << 42 << 7.0
            << "500-1400: Hello there.";
        // Filling the first line would take "watched" as well (41 of 42 characters) and leave a
        // short second line; the wanted break gives 33 and 32.
        QTest::newRow("sentence over one line: two lines alike")
            << QList<ResultSegment>{segment_of(
                   timed_words("We walked down to the harbour and watched the boats come in slowly", 0, 300))}
            << 42 << 7.0 << "0-5100: We walked down to the harbour and | watched the boats come in slowly";
        // Length forces this cut, not time: 114 characters do not fit two lines of 42, while 6550
        // ms is within 7 s.
        QTest::newRow("longer than two lines: cues alike, cut at the clause")
            << QList<ResultSegment>{segment_of(timed_words(
                   "When the rain finally stopped in the late afternoon, we packed the car and drove along "
                   "the coast until it got dark",
                   0, 250, 50))}
            << 42 << 7.0 << "0-2650: When the rain finally stopped | in the late afternoon,\n"
               "2700-6550: we packed the car and drove | along the coast until it got dark";
        // Seven words would still fit the limit (0-6900), but the cut wanted is five and five.
        QTest::newRow("longer than a cue may last")
            << QList<ResultSegment>{segment_of(timed_words("one two three four five six seven eight nine ten", 0,
                                                           900))}
            << 42 << 7.0 << "0-4900: one two three four five\n5000-9900: six seven eight nine ten";
        QTest::newRow("cues end where sentences do")
            << QList<ResultSegment>{segment_of(timed_words(
                   "The train was late again today. We waited on the platform for an hour in the cold rain.", 0, 250))}
            << 42 << 7.0
            << "0-2000: The train was late again today.\n2100-6200: We waited on the platform | for an hour in the cold rain.";
        QTest::newRow("short sentences share a cue")
            << QList<ResultSegment>{segment_of(timed_words("Yes. No. Maybe.", 0, 300))} << 42 << 7.0 << "0-1100: Yes. No. Maybe.";
        QTest::newRow("a pause of a second starts a cue")
            << QList<ResultSegment>{segment_of(timed_words("Wait for it | now.", 0, 300, 100, 1000))} << 42 << 7.0
            << "0-1100: Wait for it\n2100-2400: now.";
        // With the row above this pins the limit: 1000 ms splits, 999 ms does not.
        QTest::newRow("a shorter pause does not")
            << QList<ResultSegment>{segment_of(timed_words("Wait for it | now.", 0, 300, 100, 999))} << 42 << 7.0
            << "0-2399: Wait for it now.";
        // The long word takes the second and last line of its cue, so "waved." has to open
        // another.
        QTest::newRow("a word longer than a line stands whole on its own line")
            << QList<ResultSegment>{segment_of(
                   timed_words("The Donaudampfschifffahrtsgesellschaftskapit\u00e4n waved.", 0, 400))}
            << 20 << 7.0 << QStringLiteral("0-900: The | Donaudampfschifffahrtsgesellschaftskapit\u00e4n\n1000-1400: waved.");
        QTest::newRow("a word longer than a cue may last is one cue")
            << QList<ResultSegment>{segment_of({{"So", 0, 200, 1}, {"loooong", 200, 9000, 1}, {"ago.", 9000, 9400, 1}})}
            << 42 << 7.0 << "0-200: So\n200-9000: loooong\n9000-9400: ago.";
        // The text is split at its line breaks and the blank line dropped, but it is neither
        // wrapped nor trimmed nor cut to 7 s, as there are no word times to cut by.
        QTest::newRow("a segment without words: its cue as it is")
            << QList<ResultSegment>{{0, "  One segment\r\n\r\nwithout words but over forty-two characters  ", 0,
                                     9000, std::nullopt, {}}}
            << 42 << 7.0 << "0-9000:   One segment | without words but over forty-two characters  ";
        QTest::newRow("a segment without text: no cue")
            << QList<ResultSegment>{{0, " \n ", 0, 100, std::nullopt, {}}} << 42 << 7.0 << QString();
        QTest::newRow("blank words are left out")
            << QList<ResultSegment>{{0, "Hi you", 0, 900, std::nullopt, {{"Hi", 0, 300, 1}, {" ", 300, 400, 1},
                                                                          {"you\n", 500, 900, 1}}}}
            << 42 << 7.0 << "0-900: Hi you";
        QTest::newRow("only blank words: the segment's text")
            << QList<ResultSegment>{{0, "Hm.", 0, 900, std::nullopt, {{"", 0, 300, 1}}}} << 42 << 7.0 << "0-900: Hm.";
        // The text is exactly 22 characters wide, the limit, but 27 UTF-16 units long; counting
        // units would break the line.
        QTest::newRow("characters, not UTF-16 units, fill a line")
            << QList<ResultSegment>{segment_of(timed_words(
                   "nai\u0308ve \U0001F44D\U0001F3FD \u6771\u4eac\u90fd Gr\u00fc\u00dfe \U0001F600 ok", 0, 300))}
            << 22 << 7.0
            << QStringLiteral("0-2300: nai\u0308ve \U0001F44D\U0001F3FD \u6771\u4eac\u90fd Gr\u00fc\u00dfe \U0001F600 ok");
        QTest::newRow("other limits")
            << QList<ResultSegment>{segment_of(timed_words(
                   "We walked down to the harbour and watched the boats come in slowly", 0, 300))}
            << 16 << 2.5 << "0-1900: We walked | down to the\n2000-3500: harbour and | watched the\n3600-5100: boats come | in slowly";
        // A cue that would begin before the last one ends is moved to that end: 700 becomes 900,
        // and 1200 becomes 1500.
        QTest::newRow("segments never share a cue; the cues do not overlap")
            << QList<ResultSegment>{segment_of(timed_words("First part", 0, 400)),
                                    {1, "no words", 700, 1500, std::nullopt, {}},
                                    segment_of(timed_words("overlaps it.", 1200, 400), 2)}
            << 42 << 7.0 << "0-900: First part\n900-1500: no words\n1500-2100: overlaps it.";
    }
    void cues()
    {
        QFETCH(QList<ResultSegment>, segments);
        QFETCH(int, max_line_chars);
        QFETCH(double, max_cue_seconds);
        QTEST(described(subtitle_cues(segments, {max_line_chars, max_cue_seconds})), "expected");
    }

    // Over ten minutes of made-up talk: every limit kept, unless a single word is
    // beyond it; every word shown once, in order, each cue holding words of one
    // segment without a long pause between them, timed by them.
    void long_talk_keeps_every_limit_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("max_line_chars");
        QTest::addColumn<double>("max_cue_seconds");
        QTest::newRow("defaults") << quint32(1) << 42 << 7.0;
        QTest::newRow("narrow and short") << quint32(2) << 10 << 1.5;
        QTest::newRow("wide and long") << quint32(3) << 80 << 20.0;
        QTest::newRow("shorter than most words") << quint32(4) << 12 << 0.3;
    }
    void long_talk_keeps_every_limit()
    {
        QFETCH(quint32, seed);
        QFETCH(int, max_line_chars);
        QFETCH(double, max_cue_seconds);
        const QList<ResultSegment> segments = generated_talk(seed, 10 * 60 * 1000);
        const QList<SubtitleCue> cut = subtitle_cues(segments, {max_line_chars, max_cue_seconds});

        // Together with `word` this is a cursor into the input that moves on as cues use words up.
        qsizetype segment = 0;
        qsizetype word = 0;  // the next word of `segment` to be shown
        qint64 previous_end = 0;
        for (const SubtitleCue& cue : cut) {
            const QString where = QStringLiteral("%1-%2: %3").arg(cue.start).arg(cue.end).arg(cue.lines.join(" | "));
            QVERIFY2(cue.lines.size() == 1 || cue.lines.size() == 2, qPrintable(where));
            // Cues may touch but not overlap.
            QVERIFY2(cue.start >= previous_end && cue.end >= cue.start, qPrintable(where));
            previous_end = cue.end;
            for (const QString& line : cue.lines) {
                QVERIFY2(!line.trimmed().isEmpty(), qPrintable(where));
                QVERIFY2(subtitle_text_width(line) <= max_line_chars || is_single_word(line), qPrintable(where));
            }
            // "[music]" passes here too: it lasts 2 s, over the limit in two of the rows.
            const bool one_word = cue.lines.size() == 1 && is_single_word(cue.lines.first());
            QVERIFY2(cue.end - cue.start <= qint64(max_cue_seconds * 1000) || one_word, qPrintable(where));

            // Steps past a segment whose words are used up. One without words must not be skipped,
            // although 0 equals its size, because it has a cue of its own to match.
            while (segment < segments.size() && !segments[segment].words.isEmpty()
                   && word == segments[segment].words.size()) {
                ++segment;
                word = 0;
            }
            QVERIFY2(segment < segments.size(), qPrintable("a cue after the last word: " + where));
            const ResultSegment& from = segments[segment];
            if (from.words.isEmpty()) {
                QCOMPARE(cue.lines, QStringList{from.text});
                QCOMPARE(cue.start, from.start);
                QCOMPARE(cue.end, from.end);
                ++segment;
                continue;
            }
            // Words hold no blanks, so joining the lines and splitting again gives one entry per
            // word.
            const QStringList shown = cue.lines.join(QLatin1Char(' ')).split(QLatin1Char(' '));
            // Must come before the loop, which indexes the segment's words by this count.
            QVERIFY2(word + shown.size() <= from.words.size(), qPrintable("over a segment's end: " + where));
            qint64 end = 0;
            for (qsizetype i = 0; i < shown.size(); ++i) {
                const ResultWord& heard = from.words[word + i];
                QCOMPARE(shown[i], heard.text);
                // Only gaps inside a cue are tested; between two cues any pause is allowed.
                if (i > 0)
                    QVERIFY2(heard.start - from.words[word + i - 1].end < SUBTITLE_PAUSE_MS, qPrintable(where));
                end = std::max(end, heard.end);
            }
            // Exact equality holds because the generated words never overlap, so no start has to
            // be moved.
            QCOMPARE(cue.start, from.words[word].start);
            QCOMPARE(cue.end, end);
            word += shown.size();
        }
        // The cursor leaves a segment with words only when another cue follows, so after a last
        // one it still stands at that segment's end. `word > 0` keeps a last segment without
        // words, whose cue never came, from passing as 0 of 0.
        const bool all_shown = segment == segments.size()
                               || (segment == segments.size() - 1 && word == segments.last().words.size()
                                   && word > 0);
        QVERIFY2(all_shown, qPrintable(QStringLiteral("segment %1 word %2 not shown").arg(segment).arg(word)));
    }
};

// Needs no display, as nothing here opens a window.
QTEST_GUILESS_MAIN(SubtitleCuesTest)
#include "test_subtitle_cues.moc"
