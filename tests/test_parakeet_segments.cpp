/*
 * Checks how recognised subwords become words, and words become segments, for Parakeet. Tokens
 * with times in 10 ms ticks go through words(), which joins them, converts to milliseconds and
 * takes the audio's length, and the result goes through segments(), which cuts at sentence ends,
 * pauses and ten seconds. The outcome is compared as one line of text.
 */
#include "services/parakeet_segments.h"

#include <QtTest>

using namespace ambrel;

namespace {

// A subword at [start, end) in 10 ms steps.
ParakeetToken token(const QByteArray& utf8, qint64 start, qint64 end, bool word_start = true, float p = 0.9f)
{
    // The default arguments suit a token that begins a word; a token that continues one passes
    // false for word_start.
    ParakeetToken t;
    t.utf8 = utf8;
    t.start_ticks = start;
    t.end_ticks = end;
    t.word_start = word_start;
    t.probability = p;
    return t;
}

// "text start-end" per word, segments apart by " | ".
QString described(const QList<ResultSegment>& segments)
{
    QStringList parts;
    for (const ResultSegment& segment : segments) {
        QStringList words;
        for (const ResultWord& word : segment.words)
            words << QStringLiteral("%1 %2-%3").arg(word.text).arg(word.start).arg(word.end);
        parts << words.join(QStringLiteral(", "));
    }
    return parts.join(QStringLiteral(" | "));
}

}  // namespace

class ParakeetSegmentsTest : public QObject {
    Q_OBJECT
private slots:
    void words_and_segments_data()
    {
        QTest::addColumn<QList<ParakeetToken>>("tokens");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing") << QList<ParakeetToken>{} << QString();
        // The comma counts towards the word's time as well: "world" ends at tick 40, the comma at
        // 41, so the word ends at 410 ms.
        QTest::newRow("subwords and punctuation join their word")
            << QList<ParakeetToken>{token(" Hel", 0, 10), token("lo", 10, 20, false), token(" world", 25, 40),
                                    token(",", 40, 41, false)}
            << "Hello 0-200, world, 250-410";
        // The two bytes of é lie in different tokens, so the bytes have to be joined before they
        // are decoded; each alone is not valid UTF-8.
        QTest::newRow("a character split between subwords")
            << QList<ParakeetToken>{token(" caf\xc3", 0, 10), token("\xa9", 10, 20, false)} << "caf\u00e9 0-200";
        QTest::newRow("a sentence's end cuts")
            << QList<ParakeetToken>{token(" Hi", 0, 10), token(".", 10, 11, false), token(" Yes", 12, 20)}
            << "Hi. 0-110 | Yes 120-200";
        // The gap from 100 to 890 ms is 790 ms and keeps the segment, the one from 1000 to 1800 is
        // 800 ms and cuts it.
        QTest::newRow("a pause cuts, a short one does not")
            << QList<ParakeetToken>{token(" one", 0, 10), token(" two", 89, 100), token(" three", 180, 190)}
            << "one 0-100, two 890-1000 | three 1800-1900";
        QList<ParakeetToken> steady;
        // Twelve words of one second each, with no pause or full stop between them, so only the
        // length can cause a cut.
        for (int i = 0; i < 12; ++i)
            steady << token(" w", i * 100, i * 100 + 100);
        // Tick 1240 would be 12400 ms, past the 12000 ms of audio, so the end is held at 12000.
        QTest::newRow("a last word running past the audio ends with it")
            << QList<ParakeetToken>{token(" end", 1190, 1240)} << "end 11900-12000";
        // The tenth word ends at exactly 10000 ms and still fits; the eleventh would bring the
        // segment to 11000 and opens the next.
        QTest::newRow("no segment grows past ten seconds")
            << steady
            << "w 0-1000, w 1000-2000, w 2000-3000, w 3000-4000, w 4000-5000, w 5000-6000, w 6000-7000, "
               "w 7000-8000, w 8000-9000, w 9000-10000 | w 10000-11000, w 11000-12000";
    }
    void words_and_segments()
    {
        QFETCH(QList<ParakeetToken>, tokens);
        QFETCH(QString, expected);
        // 12 s of audio.
        const QList<ResultSegment> segments = parakeet_segments::segments(parakeet_segments::words(tokens, 12000));
        QCOMPARE(described(segments), expected);
        // Holds for every row: ids count from 0, a segment spans its first word's start to its
        // last word's end, and its text is its words joined by spaces.
        for (int i = 0; i < segments.size(); ++i) {
            const ResultSegment& segment = segments[i];
            QCOMPARE(segment.id, i);
            QCOMPARE(segment.start, segment.words.first().start);
            QCOMPARE(segment.end, segment.words.last().end);
            QStringList texts;
            for (const ResultWord& word : segment.words)
                texts << word.text;
            QCOMPARE(segment.text, texts.join(' '));
        }
    }

    void a_word_is_as_sure_as_its_least_sure_subword()
    {
        const QList<ResultWord> words = parakeet_segments::words(
            {token(" un", 0, 5, true, 0.9f), token("sure", 5, 10, false, 0.4f), token(" yes", 10, 20, true, 0.8f)},
            1000);
        QCOMPARE(words.size(), 2);
        // The lower of 0.9 and 0.4 counts for "unsure", not their mean of 0.65.
        QCOMPARE(float(words[0].probability), 0.4f);
        QCOMPARE(float(words[1].probability), 0.8f);
    }
};

QTEST_GUILESS_MAIN(ParakeetSegmentsTest)
#include "test_parakeet_segments.moc"
