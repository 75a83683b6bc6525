/*
 * Checks the text helpers at their edges: durations, timestamps, file names for the console, break
 * points in long words and download progress. Each test is a table of inputs with the exact string
 * expected, so a change in rounding, clamping or escaping shows up as a failed row. The timestamp
 * rows depend on the time zone that initTestCase() sets before any of them runs.
 */
#include "utils/console.h"
#include "utils/formatting.h"

#include <QtTest>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <ctime>

using namespace ambrel;

class FormattingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The timestamp rows are written in UTC; tzset() makes the C library take up the new TZ,
        // so the machine's own zone has no say.
        setenv("TZ", "UTC", 1);
        tzset();
    }

    void duration_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<double>("ms");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << false << 0.0 << "0:00";
        QTest::newRow("zero") << true << 0.0 << "0:00";
        QTest::newRow("negative") << true << -5.0 << "0:00";
        QTest::newRow("499") << true << 499.0 << "0:00";
        // Ties go to the even second: 0.5 s gives 0 and 1.5 s gives 2, while 2.5 s also gives 2.
        QTest::newRow("half second ties to even 0") << true << 500.0 << "0:00";
        QTest::newRow("1.5 s ties to even 2") << true << 1500.0 << "0:02";
        QTest::newRow("2.5 s ties to even 2") << true << 2500.0 << "0:02";
        QTest::newRow("3.5 s ties to even 4") << true << 3500.0 << "0:04";
        QTest::newRow("61 s") << true << 61000.0 << "1:01";
        QTest::newRow("59.5 s rounds up to a minute") << true << 59500.0 << "1:00";
        QTest::newRow("an hour has no hour field") << true << 3600000.0 << "60:00";
        QTest::newRow("122 minutes") << true << 7325000.0 << "122:05";
        QTest::newRow("real") << true << 1234.5 << "0:01";
        // From user-editable files: never undefined, whatever the value.
        QTest::newRow("not a number") << true << std::nan("") << "0:00";
        QTest::newRow("infinite") << true << HUGE_VAL << "0:00";
        QTest::newRow("minus infinite") << true << -HUGE_VAL << "0:00";
        // The clamp is at 2^53 seconds, up to which a double holds each whole number:
        // 150119987579016 * 60 + 32 = 9007199254740992.
        QTest::newRow("largest double is clamped") << true << std::numeric_limits<double>::max()
                                                   << "150119987579016:32";
        // 9.3e21 ms is 9.3e18 s, above the largest signed 64-bit value of about 9.22e18, so the
        // clamp has to come before the conversion to an integer.
        QTest::newRow("just past a long long of seconds") << true << 9.3e21 << "150119987579016:32";
    }

    void duration()
    {
        QFETCH(bool, present);
        QFETCH(double, ms);
        QFETCH(QString, expected);
        QCOMPARE(format_duration(present ? std::optional<double>(ms) : std::nullopt), expected);
    }

    void timestamp_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("epoch") << 0.0 << "1970-01-01 00:00:00";
        // The fraction is cut, not rounded: .75 would otherwise give 14:07:10.
        QTest::newRow("fraction is not shown") << 1709647629.75 << "2024-03-05 14:07:09";
        QTest::newRow("far out of range") << 1e20 << "";
        QTest::newRow("not a number") << std::nan("") << "";
        QTest::newRow("infinite") << HUGE_VAL << "";
        QTest::newRow("minus infinite") << -HUGE_VAL << "";
        QTest::newRow("2^63, just past time_t") << 9223372036854775808.0 << "";
        // This value does fit a signed 64-bit integer, yet has no printable date, so the result is
        // empty as well.
        QTest::newRow("-2^63") << -9223372036854775808.0 << "";
        QTest::newRow("largest double") << std::numeric_limits<double>::max() << "";
        QTest::newRow("year 10000") << 253402300800.0 << "";
        QTest::newRow("last second of year 9999") << 253402300799.0 << "9999-12-31 23:59:59";
    }

    void timestamp()
    {
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        QCOMPARE(format_timestamp(seconds), expected);
    }

    void printable_name_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QByteArray("talk one.wav") << "talk one.wav";
        // Sequences of two, three and four bytes, followed by plain ASCII.
        QTest::newRow("UTF-8 of every length") << QByteArray("\xc3\xbc\xe2\x82\xac\xf0\x9f\x8e\xa4.wav")
                                               << QString::fromUtf8("\xc3\xbc\xe2\x82\xac\xf0\x9f\x8e\xa4.wav");
        QTest::newRow("escape sequence and bell") << QByteArray("a\x1b[2J\x07.wav") << "a\\x1b[2J\\x07.wav";
        QTest::newRow("newline and tab") << QByteArray("a\nb\t.wav") << "a\\x0ab\\x09.wav";
        // The C1 control is valid UTF-8, so validity alone does not let a character through; both
        // its bytes are escaped.
        QTest::newRow("delete and a C1 control") << QByteArray("a\x7f\xc2\x9b.wav") << "a\\x7f\\xc2\\x9b.wav";
        QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9.wav") << "caf\\xe9.wav";
        QTest::newRow("cut sequence at the end") << QByteArray("a\xe2\x82") << "a\\xe2\\x82";
        // These two bytes would decode to "/" in a lenient decoder; they are shown as bytes
        // instead.
        QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf") << "a\\xc0\\xaf";
        QTest::newRow("surrogate") << QByteArray("a\xed\xa0\x80") << "a\\xed\\xa0\\x80";
        // A genuine U+FFFD stays, so its presence in decoded text cannot serve as the sign of a
        // bad byte.
        QTest::newRow("replacement character itself") << QByteArray("a\xef\xbf\xbd") << QString::fromUtf8("a\xef\xbf\xbd");
    }
    void printable_name()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        QCOMPARE(ambrel::printable_name(name), shown);
    }

    void wrappable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // A zero-width space allows a line break without showing anything.
        const QString z(QChar(0x200B));
        QTest::newRow("short words stay") << "a few short words" << "a few short words";
        QTest::newRow("a run of exactly the limit") << "abcde" << "abcde";
        QTest::newRow("a run past it, broken every five")
            << "see abcdefghijkl ok" << "see abcde" + z + "fghij" + z + "kl ok";
        QTest::newRow("a blank starts the count again") << "abcd abcde" << "abcd abcde";
        QTest::newRow("marks stay with their letter")
            << QStringLiteral("éééééé")
            << QStringLiteral("ééééé") + z + QStringLiteral("é");
        // Each emoji is two UTF-16 units, yet five fit before the break: the count goes by
        // character.
        QTest::newRow("surrogate pairs are never parted")
            << QStringLiteral("😀😀😀😀😀😀")
            << QStringLiteral("😀😀😀😀😀") + z + QStringLiteral("😀");
        QTest::newRow("empty") << "" << "";
    }
    void wrappable()
    {
        QFETCH(QString, text);
        QTEST(ambrel::wrappable(text, 5), "shown");
    }

    void download_progress_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("text");
        const qint64 mb = 1024 * 1024;
        QTest::newRow("start") << qint64(0) << 31 * mb << "0% (0.0 of 31.0 MB)";
        QTest::newRow("part way") << 13 * mb << 31 * mb << "41% (13.0 of 31.0 MB)";
        // The percentage is cut, so 100% appears only when complete, while the megabytes are
        // rounded to 31.0.
        QTest::newRow("one byte short is not done") << 31 * mb - 1 << 31 * mb << "99% (31.0 of 31.0 MB)";
        QTest::newRow("done") << 31 * mb << 31 * mb << "100% (31.0 of 31.0 MB)";
        // Without a total there is no percentage, just the amount received.
        QTest::newRow("total unknown") << 5 * mb / 2 << qint64(-1) << "2.5 MB";
        QTest::newRow("large model") << 200 * mb << 547 * mb << "36% (200.0 of 547.0 MB)";
    }
    void download_progress()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QTEST(ambrel::format_download_progress(received, total), "text");
    }
};

QTEST_GUILESS_MAIN(FormattingTest)
#include "test_formatting.moc"
