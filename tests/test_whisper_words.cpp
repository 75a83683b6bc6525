/*
 * Feeds hand-made token lists to whisper_words::words and checks the words, times and
 * probabilities that come back. The data slot builds rows of segments from the small helpers,
 * described() runs a row's segments in order and flattens the result to one string, and the test
 * slot compares that string with the expected one. Token times go in as 10 ms steps and come out
 * as milliseconds, so a token ending at 20 gives a word ending at 200. One carry buffer lives
 * through a whole row, which makes the order of the segments part of the input.
 */
#include "services/whisper_words.h"

#include <QtTest>

using namespace ambrel;

namespace {

// A text token at [start, end) in 10 ms steps.
WhisperToken token(const QByteArray& utf8, qint64 start, qint64 end, float p = 0.9f)
{
    WhisperToken t;
    t.utf8 = utf8;
    t.start_ticks = start;
    t.end_ticks = end;
    t.probability = p;
    return t;
}

// A timestamp token, as the library puts one at each end of a segment.
WhisperToken stamp(qint64 at)
{
    // If such a token were read as text, its brackets and its 0.1 would show up in the described
    // string.
    WhisperToken t = token("[_TT_" + QByteArray::number(at) + "]", at, at, 0.1f);
    t.special = true;
    return t;
}

WhisperSegment segment(qint64 start, qint64 end, const QList<WhisperToken>& tokens)
{
    WhisperSegment s;
    s.start_ticks = start;
    s.end_ticks = end;
    s.tokens = tokens;
    return s;
}

// "text start-end probability" per word, segments apart by " | ".
QString described(const QList<WhisperSegment>& segments)
{
    QStringList parts;
    // Holds the bytes of a character that a segment leaves unfinished. It must outlive the loop
    // body: made anew for each segment, it would lose the first half and the second could not be
    // decoded.
    QByteArray carry;
    for (const WhisperSegment& s : segments) {
        QStringList words;
        for (const ResultWord& word : whisper_words::words(s, carry))
            words << QStringLiteral("%1 %2-%3 %4").arg(word.text).arg(word.start).arg(word.end).arg(word.probability, 0, 'g', 2);
        // A segment without words still adds an empty part, so the separators tell how many
        // segments went in.
        parts << words.join(QStringLiteral(", "));
    }
    return parts.join(QStringLiteral(" | "));
}

}  // namespace

class WhisperWordsTest : public QObject {
    Q_OBJECT
private slots:
    void words_data()
    {
        QTest::addColumn<QList<WhisperSegment>>("segments");
        QTest::addColumn<QString>("expected");

        QTest::newRow("no tokens") << QList<WhisperSegment>{segment(0, 100, {})} << QString();
        // A joined word runs from its first token's start to its last token's end and takes the
        // lowest probability: 0.9 and 0.6 give 0.6.
        QTest::newRow("a blank starts a word, a token without one continues it")
            << QList<WhisperSegment>{segment(0, 100, {token(" Hel", 0, 10), token("lo", 10, 20, 0.6f),
                                                      token(" world", 25, 40)})}
            << "Hello 0-200 0.6, world 250-400 0.9";
        QTest::newRow("punctuation joins the word before, with or without a blank")
            << QList<WhisperSegment>{segment(0, 100, {token(" Hello", 0, 10), token(",", 10, 12, 0.5f),
                                                      token(" quoi", 20, 30), token(" ?", 30, 32),
                                                      token(" right", 40, 50), token(" ).", 50, 52)})}
            << "Hello, 0-120 0.5, quoi ? 200-320 0.9, right ). 400-520 0.9";
        QTest::newRow("an opening mark starts the word after it")
            << QList<WhisperSegment>{segment(0, 100, {token(" said", 0, 10), token(" \"", 10, 11),
                                                      token("Hi", 11, 20), token("\"", 20, 21),
                                                      token(" (", 30, 31), token("yes", 31, 40), token(")", 40, 41)})}
            << "said 0-100 0.9, \"Hi\" 100-210 0.9, (yes) 300-410 0.9";
        QTest::newRow("punctuation with nothing before stands alone")
            << QList<WhisperSegment>{segment(0, 100, {token(" -", 0, 5), token(" Yes", 5, 20)})}
            << "- 0-50 0.9, Yes 50-200 0.9";
        // Neither half is valid UTF-8 alone, so the bytes have to be joined before decoding. The
        // euro sign starts at 200, with the token that holds its first two bytes.
        QTest::newRow("a character split across two tokens")
            << QList<WhisperSegment>{segment(0, 100, {token(" caf\xc3", 0, 10), token("\xa9", 10, 20),
                                                      token(" \xe2\x82", 20, 30), token("\xac", 30, 40)})}
            << "caf\u00e9 0-200 0.9, \u20ac 200-400 0.9";
        QTest::newRow("bytes that never make a character are dropped")
            << QList<WhisperSegment>{segment(0, 100, {token(" a\xff", 0, 10), token(" \xe2\x82", 10, 20),
                                                      token(" b", 20, 30)})}
            << "a 0-100 0.9, b 200-300 0.9";
        QTest::newRow("special tokens give neither text nor time nor probability")
            << QList<WhisperSegment>{segment(0, 100, {stamp(0), token(" Hi", 10, 20), stamp(40),
                                                      token(" there", 50, 60), stamp(100)})}
            << "Hi 100-200 0.9, there 500-600 0.9";
        // "two" has no blank of its own; the blank token before it keeps it from joining "one".
        // The span from 10 to 90 widens neither word.
        QTest::newRow("empty and blank tokens only part words")
            << QList<WhisperSegment>{segment(0, 100, {token(" one", 0, 10), token("", 10, 90), token(" ", 10, 90),
                                                      token("two", 90, 100), token("  ", 100, 100)})}
            << "one 0-100 0.9, two 900-1000 0.9";
        // The unset time -1 is lifted to the segment's start at 100, and 260 is cut to its end at
        // 200.
        QTest::newRow("times stay within the segment")
            << QList<WhisperSegment>{segment(100, 200, {token(" early", -1, -1), token(" mid", 150, 160),
                                                        token(" late", 190, 260)})}
            << "early 1000-1000 0.9, mid 1500-1600 0.9, late 1900-2000 0.9";
        QTest::newRow("a segment ending before it starts gives its start")
            << QList<WhisperSegment>{segment(100, 90, {token(" a", 95, 120)})} << "a 1000-1000 0.9";
        // The second token's 40 to 50 lies inside the first, so both its ends move up to 60 and
        // the word has no length. The third then starts at 60, not 30.
        QTest::newRow("each word starts where the one before ends")
            << QList<WhisperSegment>{segment(0, 100, {token(" a", 20, 60), token(" b", 40, 50), token(" c", 30, 80)})}
            << "a 200-600 0.9, b 600-600 0.9, c 600-800 0.9";
        // The joined word is timed from the second segment, at 1000, although its first bytes came
        // at 500.
        QTest::newRow("a character split across segments joins the next segment's first word")
            << QList<WhisperSegment>{segment(0, 100, {token(" a", 0, 50), token(" \xe6\x97", 50, 100)}),
                                     segment(100, 200, {stamp(100), token("\xa5\xe6\x9c\xac", 100, 150)})}
            << "a 0-500 0.9 | \u65e5\u672c 1000-1500 0.9";
        QTest::newRow("an unfinished character before a blank is dropped")
            << QList<WhisperSegment>{segment(0, 100, {token(" x\xe2\x82", 0, 100)}),
                                     segment(100, 200, {token(" y", 100, 200)})}
            << "x 0-1000 0.9 | y 1000-2000 0.9";
        // A segment holding only special tokens has to leave the carried bytes as they are.
        QTest::newRow("an unfinished character passes a segment without text")
            << QList<WhisperSegment>{segment(0, 10, {token(" \xe2", 0, 10)}), segment(10, 20, {stamp(10)}),
                                     segment(20, 30, {token("\x82\xac", 20, 30)})}
            << " |  | \u20ac 200-300 0.9";
    }

    void words()
    {
        QFETCH(QList<WhisperSegment>, segments);
        QFETCH(QString, expected);
        QCOMPARE(described(segments), expected);
    }
};

QTEST_GUILESS_MAIN(WhisperWordsTest)
#include "test_whisper_words.moc"
