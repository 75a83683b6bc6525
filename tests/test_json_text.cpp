/*
 * Pins down the JSON reader and writer by example: what JsonValue::parse accepts, refuses and
 * turns into numbers, how parse_elements hands over a top-level array piece by piece, and the
 * exact bytes the writer produces. Most tests are table-driven, with Qt Test running a slot once
 * for each row of the matching _data slot. The real-number test ties both sides together by
 * parsing the expected text back into the value it came from.
 */
#include "stores/json_text_writer.h"
#include "stores/json_value.h"

#include <QtTest>
#include <cmath>
#include <limits>

using namespace ambrel;

class JsonTextTest : public QObject {
    Q_OBJECT
private slots:
    void reader_accepts_valid_json_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("string");  // the value of the first string found

        QTest::newRow("any layout") << QByteArray("\r\n\t [ {\"a\" :\"x\" } , 1 ]  ") << "x";
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[\"x\"]") << "x";
        QTest::newRow("escapes") << QByteArray("[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\\u00e9\"]") << QString::fromUtf8("\"\\/\b\f\n\r\tAé");
        QTest::newRow("surrogate pair") << QByteArray("[\"\\ud83d\\ude00\"]") << QString::fromUtf8("😀");
        QTest::newRow("upper-case hex") << QByteArray("[\"\\uD83D\\uDE00\"]") << QString::fromUtf8("😀");
        // Half a surrogate pair does not make the text invalid: it is read as U+FFFD. The escape
        // ends after four hex digits, so the b is an ordinary character that survives.
        QTest::newRow("lone high half") << QByteArray("[\"a\\ud83db\"]") << QString::fromUtf8("a\uFFFDb");
        QTest::newRow("lone low half") << QByteArray("[\"\\ude00\"]") << QString::fromUtf8("\uFFFD");
        QTest::newRow("high half then other escape") << QByteArray("[\"\\ud83d\\u0041\"]") << QString::fromUtf8("\uFFFDA");
        QTest::newRow("raw UTF-8, 2 to 4 bytes") << QString::fromUtf8("[\"é東😀\"]").toUtf8() << QString::fromUtf8("é東😀");
        QTest::newRow("escaped key") << QByteArray("[{\"\\u0061\": \"1\"}]") << "1";
        QTest::newRow("repeated key: the last wins") << QByteArray("[{\"a\": \"1\", \"a\": \"2\"}]") << "2";
    }

    void reader_accepts_valid_json()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, string);
        const std::optional<JsonValue> value = JsonValue::parse(text);
        QVERIFY(value);
        QVERIFY(value->is_array());
        // Every row must hold a non-empty array whose first item is a string or an object with the
        // key "a"; front() has no meaning on an empty list.
        const JsonValue& first = value->items.front();
        QCOMPARE(first.is_object() ? first.find(QLatin1StringView("a"))->string : first.string, string);
    }

    void reader_numbers_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("integer");
        QTest::addColumn<double>("value");
        QTest::newRow("integer") << QByteArray("-42") << true << -42.0;
        QTest::newRow("zero") << QByteArray("0") << true << 0.0;
        QTest::newRow("fraction") << QByteArray("1700000000.25") << false << 1700000000.25;
        QTest::newRow("exponent") << QByteArray("1.5E-5") << false << 1.5e-5;
        QTest::newRow("integral with exponent") << QByteArray("1e2") << false << 100.0;
        // This is 2^64, one more than an unsigned 64-bit integer can hold. It falls back to a
        // double, which represents this power of two exactly.
        QTest::newRow("beyond 64 bits") << QByteArray("18446744073709551616") << false << 18446744073709551616.0;
        QTest::newRow("overflow") << QByteArray("1e400") << false << std::numeric_limits<double>::infinity();
        // Comparing doubles treats 0.0 and -0.0 as equal, so this row does not fix the sign of the
        // result.
        QTest::newRow("underflow") << QByteArray("-1e-400") << false << 0.0;
        // A 1 with 400 zeros, times e-1, is 1e399, above the double range of about 1.8e308. The
        // exponent is negative although the number overflows, so its sign alone cannot decide
        // between infinity and zero.
        QTest::newRow("overflow through the mantissa") << QByteArray("1" + QByteArray(400, '0') + "e-1") << false
                                                       << std::numeric_limits<double>::infinity();
        // The mirror case: 400 zeros after the point make the digits 1e-401, and e5 lifts that
        // only to 1e-396, still below the smallest double.
        QTest::newRow("underflow through the mantissa") << QByteArray("0." + QByteArray(400, '0') + "1e5") << false
                                                        << 0.0;
        QTest::newRow("overflow, long integer") << QByteArray("-" + QByteArray(400, '9')) << false
                                                << -std::numeric_limits<double>::infinity();
    }

    void reader_numbers()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, integer);
        QFETCH(double, value);
        const std::optional<JsonValue> parsed = JsonValue::parse(text);
        QVERIFY(parsed);
        // The type is checked apart from the value, because number() gives a double for integers
        // too: 100 and 1e2 would look the same.
        QCOMPARE(parsed->type == JsonValue::Type::Integer, integer);
        QCOMPARE(parsed->number(), value);
    }

    void reader_refuses_invalid_text_data()
    {
        QTest::addColumn<QByteArray>("text");
        for (const char* text : {"", " ", "[", "[1,]", "[1 2]", "{\"a\" 1}", "{\"a\":}", "{a: 1}", "{\"a\":1,}",
                                 "[01]", "[1.]", "[.5]", "[-]", "[1e]", "[+1]", "[NaN]", "[Infinity]", "[tru]",
                                 "[null", "\"a\" \"b\"", "[1] x", "['a']", "[\"\\x\"]", "[\"\\u12\"]",
                                 "[\"\\ud83d\\uzzzz\"]", "[\"tab\there\"]", "[\"open"}) {
            // The text doubles as the row name. Passing it through %s keeps it from being taken as
            // a format string.
            QTest::addRow("%s", text) << QByteArray(text);
        }
        QTest::newRow("raw control character") << QByteArray("[\"a\x01\"]");
        QTest::newRow("invalid UTF-8 byte") << QByteArray("[\"\xff\"]");
        QTest::newRow("truncated sequence") << QByteArray("[\"\xe6\x9d\"]");
        // These two bytes would decode to U+002F, the slash, which has a one-byte form; UTF-8
        // permits only the shortest.
        QTest::newRow("overlong form") << QByteArray("[\"\xc0\xaf\"]");
        QTest::newRow("encoded surrogate") << QByteArray("[\"\xed\xa0\x80\"]");
        QTest::newRow("beyond U+10FFFF") << QByteArray("[\"\xf4\x90\x80\x80\"]");
        // The brackets balance, so depth is the only reason to refuse. With the 500 levels
        // accepted below, this fixes the limit between the two.
        QTest::newRow("nesting too deep") << QByteArray(600, '[') + QByteArray(600, ']');
    }

    void reader_refuses_invalid_text()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!JsonValue::parse(text));
    }

    void reader_takes_deep_but_bounded_nesting()
    {
        QVERIFY(JsonValue::parse(QByteArray(500, '[') + QByteArray(500, ']')));
    }

    // "[0,0,…]": the array and its elements, count values in all.
    static QByteArray zeros(qint64 count) { return "[" + QByteArray("0,").repeated(count - 2) + "0]"; }

    void reader_bounds_the_number_of_values()
    {
        // The array counts as a value itself: zeros(5) is [0,0,0,0], four elements and their
        // array. The two lines therefore test the exact limit and one past it.
        QVERIFY(JsonValue::parse(zeros(JsonValue::MAX_VALUES)));
        QVERIFY(!JsonValue::parse(zeros(JsonValue::MAX_VALUES + 1)));
    }

    void elements_are_handed_over_one_by_one_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("read");
        // Counts calls of the taker, including the one that refuses. Elements arrive before the
        // rest of the text is checked, so a false result can follow several of them and a caller
        // must be ready to discard what it took.
        QTest::addColumn<int>("taken");
        QTest::newRow("empty array after a byte-order mark") << QByteArray("\xEF\xBB\xBF[ ] ") << true << 0;
        QTest::newRow("elements of any type") << QByteArray(R"([1, "a", {"b": [2]}, null])") << true << 4;
        // The taker sees 1 and "stop" and returns false for the second, so 3 is never handed over.
        QTest::newRow("refused by the taker") << QByteArray(R"([1, "stop", 3])") << false << 2;
        QTest::newRow("top level an object") << QByteArray(R"({"a": 1})") << false << 0;
        QTest::newRow("top level a number") << QByteArray("1") << false << 0;
        QTest::newRow("trailing comma") << QByteArray("[1,]") << false << 1;
        QTest::newRow("unclosed") << QByteArray("[1, 2") << false << 2;
        QTest::newRow("text after the array") << QByteArray("[1] x") << false << 1;
        // The first element is itself too deep, so parsing fails before anything is handed over.
        QTest::newRow("nesting too deep") << QByteArray(600, '[') + QByteArray(600, ']') << false << 0;
        // The limit counts per element, so a long history stays readable.
        QTest::newRow("each element within the limit")
            << "[" + zeros(JsonValue::MAX_VALUES) + "," + zeros(JsonValue::MAX_VALUES) + "]" << true << 2;
        // The 1 is complete and delivered before the oversized second element fails.
        QTest::newRow("an element beyond the limit") << "[1," + zeros(JsonValue::MAX_VALUES + 1) + "]" << false << 1;
    }

    void elements_are_handed_over_one_by_one()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, read);
        QFETCH(int, taken);
        int count = 0;
        const bool ok = JsonValue::parse_elements(text, [&count](JsonValue&& element) {
            ++count;
            return !(element.is_string() && element.string == QLatin1String("stop"));
        });
        QCOMPARE(ok, read);
        QCOMPARE(count, taken);
    }

    void shortest_real_text_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");
        // Whole values keep a ".0", since the reader would type a bare 0 as an integer.
        QTest::newRow("zero") << 0.0 << QByteArray("0.0");
        QTest::newRow("negative zero") << -0.0 << QByteArray("-0.0");
        QTest::newRow("whole") << 1700000000.0 << QByteArray("1700000000.0");
        QTest::newRow("fraction") << 1700000000.25 << QByteArray("1700000000.25");
        QTest::newRow("shortest of 0.1") << 0.1 << QByteArray("0.1");
        QTest::newRow("a third") << 1.0 / 3.0 << QByteArray("0.3333333333333333");
        QTest::newRow("small fixed") << 0.0001 << QByteArray("0.0001");
        QTest::newRow("small scientific") << 0.000015 << QByteArray("1.5e-05");
        // Fixed notation still holds at 1e15 and gives way to an exponent at 1e16; at the small
        // end the change falls between 0.0001 and 0.000015. Exponents carry a sign and at least
        // two digits.
        QTest::newRow("largest fixed") << 1e15 << QByteArray("1000000000000000.0");
        QTest::newRow("large scientific") << 1e16 << QByteArray("1e+16");
        QTest::newRow("three-digit exponent") << -1.25e100 << QByteArray("-1.25e+100");
        QTest::newRow("denormal") << 5e-324 << QByteArray("5e-324");
    }

    void shortest_real_text()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, text);
        // The qualifier is needed: inside the class the plain name finds this slot, which hides
        // the function under test.
        QCOMPARE(ambrel::shortest_real_text(value), text);
        const std::optional<JsonValue> back = JsonValue::parse(text);
        QVERIFY(back);
        QCOMPARE(back->number(), value);
    }

    void writer_layout()
    {
        JsonTextWriter out;
        out.begin_array();
        out.begin_object();
        out.key("s"), out.value(QString::fromUtf8("a\"\\\x7f é😀") + QChar(0xD800));
        // JSON has no NaN, so the writer puts null in its place.
        out.key("n"), out.value(std::nan(""));
        // Empty containers stay on one line as [] and {}, while filled ones put each item on its
        // own line, two spaces deeper.
        out.key("e"), out.begin_array(), out.end_array();
        out.key("o"), out.begin_object(), out.end_object();
        out.key("l"), out.begin_array(), out.value(qint64(-1)), out.value(true), out.null(), out.end_array();
        out.end_object();
        out.end_array();
        // The comparison is byte for byte, so it also fixes that no newline follows the last
        // bracket.
        QCOMPARE(out.take(), QByteArray("[\n"
                                        "  {\n"
                                        "    \"s\": \"a\\\"\\\\\\u007f \\u00e9\\ud83d\\ude00\\ufffd\",\n"
                                        "    \"n\": null,\n"
                                        "    \"e\": [],\n"
                                        "    \"o\": {},\n"
                                        "    \"l\": [\n"
                                        "      -1,\n"
                                        "      true,\n"
                                        "      null\n"
                                        "    ]\n"
                                        "  }\n"
                                        "]"));
    }
};

QTEST_GUILESS_MAIN(JsonTextTest)
#include "test_json_text.moc"
