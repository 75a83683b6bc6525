/*
 * Runs corrections and undos on a small transcription entry and checks the joined text, the timed
 * words and the way back to what was heard. A row lists its steps; each goes through corrected()
 * or uncorrected(), which return a new entry, or nothing when there is nothing to change, and that
 * entry feeds the next step. After the row's own checks the test undoes what is left and expects
 * heard() again.
 */
#include "records/entry_correction.h"

#include <QtTest>

using namespace ambrel;

namespace {

TranscriptionEntry heard()
{
    TranscriptionEntry e;
    e.id = "a";
    e.text = "Good morning. Hi dare.";
    e.segments = {{0, "Good morning.", 0, 1000, std::nullopt, {{"Good", 0, 400, 0.9}, {"morning.", 400, 1000, 0.8}},
                   std::nullopt, {}},
                  {1, "Hi dare.", 1000, 2000, std::nullopt, {{"Hi", 1000, 1400, 0.7}, {"dare.", 1400, 2000, 0.2}},
                   std::nullopt, {}}};
    return e;
}

// One step of a user's: a text for a segment, or an undo (no text).
struct Step {
    int index;
    std::optional<QString> text;
};

}  // namespace

// QTest columns hold their values as QVariant, which needs the type declared.
Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(QList<ambrel::TranscriptionWord>)

class EntryCorrectionTest : public QObject {
    Q_OBJECT
private slots:
    void corrections_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<TranscriptionWord>>("second_words");
        const QList<TranscriptionWord> heard_words{{"Hi", 1000, 1400, 0.7}, {"dare.", 1400, 2000, 0.2}};
        // The word count is unchanged, so each word takes over the times and confidence at its
        // place, the low 0.2 included.
        QTest::newRow("a word replaced keeps the times")
            << QList<Step>{{1, "Hi there."}} << "Good morning. Hi there."
            << QList<TranscriptionWord>{{"Hi", 1000, 1400, 0.7}, {"there.", 1400, 2000, 0.2}};
        // The 1000 ms span is shared over 2 + 4 + 6 = 12 characters, blanks left out: "Hi" ends at
        // 1000 + 1000 * 2 / 12 = 1166 and "over" at 1000 + 1000 * 6 / 12 = 1500. The old
        // confidences no longer fit, so each word gets 1.0.
        QTest::newRow("words added share the span by length")
            << QList<Step>{{1, "  Hi  over there. "}} << "Good morning. Hi over there."
            << QList<TranscriptionWord>{{"Hi", 1000, 1166, 1.0}, {"over", 1166, 1500, 1.0}, {"there.", 1500, 2000, 1.0}};
        QTest::newRow("a segment emptied leaves the text")
            << QList<Step>{{1, ""}} << "Good morning." << QList<TranscriptionWord>{};
        QTest::newRow("corrected twice, the recogniser's text kept once")
            << QList<Step>{{1, "Hi bear."}, {1, "Hi there."}} << "Good morning. Hi there."
            << QList<TranscriptionWord>{{"Hi", 1000, 1400, 0.7}, {"there.", 1400, 2000, 0.2}};
        QTest::newRow("undone") << QList<Step>{{1, "Hi there."}, {1, std::nullopt}} << "Good morning. Hi dare."
                                << heard_words;
        QTest::newRow("the recogniser's text given back undoes it")
            << QList<Step>{{1, "Hi there."}, {1, "Hi dare."}} << "Good morning. Hi dare." << heard_words;
        QTest::newRow("another segment's undo leaves this one")
            << QList<Step>{{1, "Hi there."}, {0, "Morning."}, {0, std::nullopt}} << "Good morning. Hi there."
            << QList<TranscriptionWord>{{"Hi", 1000, 1400, 0.7}, {"there.", 1400, 2000, 0.2}};
    }
    void corrections()
    {
        QFETCH(QList<Step>, steps);
        TranscriptionEntry entry = heard();
        for (const Step& step : steps) {
            const std::optional<TranscriptionEntry> next =
                step.text ? corrected(entry, step.index, *step.text) : uncorrected(entry, step.index);
            // An empty result fails the row, so a step in the table must change something.
            QVERIFY(next);
            entry = *next;
        }
        QTEST(entry.text, "text");
        QTEST(entry.segments[1].words, "second_words");
        // Every correction undone, the entry is exactly what the recogniser made.
        for (int i = 0; i < entry.segments.size(); ++i)
            if (const std::optional<TranscriptionEntry> back = uncorrected(entry, i))
                entry = *back;
        QCOMPARE(entry, heard());
        QVERIFY(!is_corrected(entry));
    }

    void nothing_to_change()
    {
        const TranscriptionEntry entry = heard();
        // The entry has segments 0 and 1 only.
        QCOMPARE(corrected(entry, 2, "x"), std::nullopt);
        QCOMPARE(corrected(entry, -1, "x"), std::nullopt);  // it has segments
        // Runs of blanks are collapsed before the comparison, so this equals the segment's present
        // text.
        QCOMPARE(corrected(entry, 0, " Good   morning. "), std::nullopt);
        QCOMPARE(uncorrected(entry, 0), std::nullopt);
    }

    // An entry without segments (an older history's) is corrected as a whole.
    void a_whole_text()
    {
        TranscriptionEntry entry;
        entry.text = "(no speech detected)";
        const std::optional<TranscriptionEntry> fixed = corrected(entry, -1, "Silence.");
        QVERIFY(fixed);
        QCOMPARE(fixed->text, QStringLiteral("Silence."));
        QVERIFY(is_corrected(*fixed));
        // The text kept for the undo is the first one, not "Silence.".
        QCOMPARE(corrected(*fixed, -1, "Quiet.")->recognised_text, entry.text);
        // Giving the original back yields an entry equal to the untouched one, just as an undo
        // does.
        QCOMPARE(corrected(*fixed, -1, entry.text), entry);
        QCOMPARE(uncorrected(*fixed, -1), entry);
    }
};

QTEST_APPLESS_MAIN(EntryCorrectionTest)
#include "test_entry_correction.moc"
