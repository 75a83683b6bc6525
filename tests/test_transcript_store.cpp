/*
 * Exercises TranscriptStore against real files in a temporary folder: tolerant loading, the exact
 * bytes written, ordering, the limit on active entries, the bin, failed writes and a writer killed
 * while it runs. Most tests put a history at path_, load a store, change it and compare views that
 * must agree: entries(), the list carried by changed, and the ids parsed back from disk. init
 * clears the data folder before each test and each data row, so tests share no files. Seeded files
 * are built with nlohmann::json and not by the store, so a mistake common to its reader and writer
 * would still show.
 */
#include "catalogue/constants.h"
#include "stores/json_value.h"
#include "records/entry_correction.h"
#include "stores/transcript_store.h"
#include "support/test_files.h"
#include "support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <functional>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace ambrel;
using ambrel::test::listing;
using ambrel::test::read_file;
using ambrel::test::write_file;

namespace {

// Text and audio path derive from the id, so entries with different ids differ in more than the
// id. A trashed entry gets a trashed_at half a second after its creation: created at 4, trashed at
// 4.5. An active one leaves it unset.
TranscriptionEntry entry(const QString& id, double created_at, EntryState state = EntryState::Active)
{
    TranscriptionEntry e;
    e.id = id;
    e.created_at = created_at;
    e.text = "text of " + id;
    e.audio_path = "/rec/" + id + ".wav";
    e.state = state;
    if (state == EntryState::Trashed) e.trashed_at = created_at + 0.5;
    return e;
}

// Starts from a default entry with id "a", so a row states only what differs from the defaults. An
// empty lambda means the input must read as nothing but that id.
TranscriptionEntry with(const std::function<void(TranscriptionEntry&)>& change)
{
    TranscriptionEntry e;
    e.id = "a";
    change(e);
    return e;
}

// Keeps the list's order, so comparing the result checks sorting as well as membership.
QStringList ids(const QList<TranscriptionEntry>& entries)
{
    QStringList out;
    for (const TranscriptionEntry& e : entries) out << e.id;
    return out;
}

// Parses the file without the store. Invalid JSON or an element without a text id throws, so this
// is for files that must already be complete.
QStringList ids_on_disk(const QString& path)
{
    QStringList out;
    for (const auto& element : nlohmann::json::parse(read_file(path).toStdString())) {
        out << QString::fromStdString(element.at("id").get<std::string>());
    }
    return out;
}

// Takes the list from the latest emission. The spy must have recorded at least one, as last()
// needs a non-empty list.
QList<TranscriptionEntry> emitted(const QSignalSpy& spy)
{
    return spy.last().at(0).value<QList<TranscriptionEntry>>();
}

// A history file in compact layout, written without the store.
QByteArray history_file(const QList<TranscriptionEntry>& entries)
{
    nlohmann::json list = nlohmann::json::array();
    for (const TranscriptionEntry& e : entries) {
        // Pairs that each begin with a string make nlohmann::json build an object here, not an
        // array of arrays. An unset trashed_at is written as null, not left out.
        list.push_back({{"id", e.id.toStdString()},
                        {"created_at", e.created_at},
                        {"text", e.text.toStdString()},
                        {"audio_path", e.audio_path.toStdString()},
                        {"state", e.state == EntryState::Trashed ? "trashed" : "active"},
                        {"trashed_at", e.trashed_at ? nlohmann::json(*e.trashed_at) : nlohmann::json(nullptr)}});
    }
    return QByteArray::fromStdString(list.dump());
}

}  // namespace

// Qt Test runs each private slot as a test, except init, which runs before each test and each data
// row, and the slots ending in _data, which fill the table for the test they are named after.
class TranscriptStoreTest : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    // Absent when a test starts. Some tests put a regular file here to make writes fail.
    QString dir_;
    QString path_;

    // init leaves the folder absent, so write_file has to create it along with the file.
    void seed(const QList<TranscriptionEntry>& entries) { write_file(path_, history_file(entries)); }

    enum Kind { File, Folder, Pipe };  // what stands at the history's path

private slots:
    // Qt Test calls this before each test function and again before each data row.
    void init()
    {
        QVERIFY(root_.isValid());
        dir_ = root_.path() + "/data";
        path_ = dir_ + "/transcripts.json";
        // The folder is removed and not made again, so a test can tell whether the store created
        // it. This clears a folder only: a test that puts a regular file at dir_ has to remove it
        // itself.
        QDir(dir_).removeRecursively();
    }

    // ---- loading -------------------------------------------------------------

    void load_without_a_file_emits_an_empty_list_and_writes_nothing()
    {
        TranscriptStore store(path_);
        QSignalSpy changed(&store, &TranscriptStore::changed);
        store.load();
        store.load();
        // Two loads, one emission: the second load is silent.
        QCOMPARE(changed.count(), 1);
        QVERIFY(emitted(changed).isEmpty());
        // Loading does not even create the folder; that is left to the first write.
        QVERIFY(!QFileInfo::exists(dir_));
    }

    // Each row pairs one JSON element with the entry it must become. Times and durations are read
    // leniently, from text or a boolean too, while text members accept nothing but text.
    void reading_an_entry_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<TranscriptionEntry>("expected");

        QTest::newRow("every member") << QByteArray(R"({"id": "a", "created_at": 12.5, "source": "import", )"
            R"("text": "hi", "duration_ms": 900, "model": "/m.bin", "audio_path": "/r/a.wav", )"
            R"("segments": [{"id": 4, "text": "x", "start_ms": 1, "end_ms": 2, "confidence": 0.75}], )"
            R"("state": "trashed", "trashed_at": 13})")
                                      << with([](auto& e) {
                                             e.created_at = 12.5;
                                             e.source = EntrySource::Import;
                                             e.text = "hi";
                                             e.duration_ms = 900;
                                             e.model = "/m.bin";
                                             e.audio_path = "/r/a.wav";
                                             // Segment members are given by position: id, text,
                                             // start_ms, end_ms, confidence, words,
                                             // recognised_text, recognised_words. The rows below
                                             // use the same order.
                                             e.segments = {{4, "x", 1, 2, 0.75, {}, std::nullopt, {}}};
                                             e.state = EntryState::Trashed;
                                             e.trashed_at = 13.0;
                                         });
        QTest::newRow("only an id: defaults") << QByteArray(R"({"id": "a"})") << with([](auto&) {});
        QTest::newRow("nulls") << QByteArray(R"({"id": "a", "model": null, "segments": null, "trashed_at": null})")
                               << with([](auto&) {});
        // Spaces around the number and an exponent are accepted: 12.5e1 is 125.
        QTest::newRow("created_at as text") << QByteArray(R"({"id": "a", "created_at": " 12.5e1 "})")
                                            << with([](auto& e) { e.created_at = 125.0; });
        // The value underflows to zero instead of being refused. A negative zero would still match
        // the default, as -0.0 == 0.0.
        QTest::newRow("created_at as text too small for a double")
            << QByteArray(R"({"id": "a", "created_at": " -1e-400 "})") << with([](auto&) {});
        QTest::newRow("created_at true") << QByteArray(R"({"id": "a", "created_at": true})")
                                         << with([](auto& e) { e.created_at = 1.0; });
        // Fractions are cut, not rounded: 12.9 becomes 12.
        QTest::newRow("duration fraction truncated") << QByteArray(R"({"id": "a", "duration_ms": 12.9})")
                                                     << with([](auto& e) { e.duration_ms = 12; });
        QTest::newRow("duration as text") << QByteArray(R"({"id": "a", "duration_ms": " -3 "})")
                                          << with([](auto& e) { e.duration_ms = -3; });
        // The first segment has no id and sits at position 0, so it gets 0. The second converts
        // "7" to 7. The third gets 2, with 1.9 cut to 1 and true read as 1.
        QTest::newRow("segment ids default to their position")
            << QByteArray(R"({"id": "a", "segments": [{"text": "p"}, {"id": "7"}, {"start_ms": 1.9, "end_ms": true}]})")
            << with([](auto& e) {
                   e.segments = {{0, "p", 0, 0, std::nullopt, {}, std::nullopt, {}}, {7, "", 0, 0, std::nullopt, {}, std::nullopt, {}}, {2, "", 1, 1, std::nullopt, {}, std::nullopt, {}}};
               });
        // Keys taken as stored: an unexpected type reads as the default.
        QTest::newRow("id missing") << QByteArray(R"({"text": "t"})") << with([](auto& e) { e.text = "t"; });
        // The number 7 is not turned into "7". The entry gets a generated id instead, whose form
        // reading_an_entry checks.
        QTest::newRow("id not text") << QByteArray(R"({"id": 7, "text": "t"})") << with([](auto& e) { e.text = "t"; });
        QTest::newRow("source unknown") << QByteArray(R"({"id": "a", "source": "upload"})") << with([](auto&) {});
        QTest::newRow("source number") << QByteArray(R"({"id": "a", "source": 3})") << with([](auto&) {});
        QTest::newRow("text array") << QByteArray(R"({"id": "a", "text": ["x"]})") << with([](auto&) {});
        QTest::newRow("model number") << QByteArray(R"({"id": "a", "model": 5})") << with([](auto&) {});
        QTest::newRow("audio_path object") << QByteArray(R"({"id": "a", "audio_path": {}})") << with([](auto&) {});
        // The comparison is case-sensitive, so "Trashed" reads as active.
        QTest::newRow("state not exactly trashed") << QByteArray(R"({"id": "a", "state": "Trashed"})")
                                                   << with([](auto&) {});
        // An unknown state reads as active but does not discard the time. An active entry can
        // therefore carry a trashed_at, which move_to_trash then keeps.
        QTest::newRow("state other tag keeps trashed_at")
            << QByteArray(R"({"id": "a", "state": "archived", "trashed_at": 4})")
            << with([](auto& e) { e.trashed_at = 4.0; });
        // Infinity has no JSON form: it could not be written back as a time.
        QTest::newRow("trashed_at and confidence beyond a double")
            << QByteArray(R"({"id": "a", "state": "trashed", "trashed_at": 1e400, "segments": [{"confidence": -1e400}]})")
            << with([](auto& e) {
                   // The state stays trashed although its time is dropped, so code that handles
                   // the bin must cope with a trashed entry that has no trashed_at.
                   e.state = EntryState::Trashed;
                   e.segments = {{0, "", 0, 0, std::nullopt, {}, std::nullopt, {}}};
               });
        // Unlike created_at, this member is not converted from text.
        QTest::newRow("trashed_at text") << QByteArray(R"({"id": "a", "trashed_at": "5"})") << with([](auto&) {});
        QTest::newRow("segments not a list") << QByteArray(R"({"id": "a", "segments": "abc"})") << with([](auto&) {});
        // A wrong type inside a segment resets just that member; the segment itself stays in the
        // list.
        QTest::newRow("segment text and confidence of other types")
            << QByteArray(R"({"id": "a", "segments": [{"text": 5, "confidence": "0.5"}]})")
            << with([](auto& e) { e.segments = {{0, "", 0, 0, std::nullopt, {}, std::nullopt, {}}}; });
        // A word without times or probability gets zeros and is still kept.
        QTest::newRow("timed words")
            << QByteArray(R"({"id": "a", "segments": [{"text": "Hi there.", "words": [)"
                          R"({"text": "Hi", "start_ms": 0, "end_ms": 400, "probability": 0.5}, {"text": "there."}]}]})")
            << with([](auto& e) {
                   e.segments = {{0, "Hi there.", 0, 0, std::nullopt, {{"Hi", 0, 400, 0.5}, {"there.", 0, 0, 0.0}}, std::nullopt, {}}};
               });
        // The recogniser's wording is stored twice: for the whole entry, and for the segment
        // together with its words.
        QTest::newRow("a correction with the recogniser's text and words")
            << QByteArray(R"({"id": "a", "text": "Hi there.", "recognised_text": "Hi dare.", "segments": [)"
                          R"({"text": "Hi there.", "words": [{"text": "Hi", "end_ms": 400}, {"text": "there."}], )"
                          R"("recognised_text": "Hi dare.", "recognised_words": [{"text": "dare."}]}]})")
            << with([](auto& e) {
                   e.text = "Hi there.";
                   e.recognised_text = "Hi dare.";
                   e.segments = {{0, "Hi there.", 0, 0, std::nullopt, {{"Hi", 0, 400, 0.0}, {"there.", 0, 0, 0.0}},
                                  "Hi dare.", {{"dare.", 0, 0, 0.0}}}};
               });
        // Words kept aside mean nothing without the text they were heard with.
        QTest::newRow("recognised words without their text")
            << QByteArray(R"({"id": "a", "segments": [{"text": "x", "recognised_words": [{"text": "y"}]}]})")
            << with([](auto& e) { e.segments = {{0, "x", 0, 0, std::nullopt, {}, std::nullopt, {}}}; });
        // What a later version adds is read past, as this version's words are by an older one.
        QTest::newRow("keys of a later version")
            << QByteArray(R"({"id": "a", "text": "t", "speaker": {"name": "A"}, )"
                          R"("segments": [{"text": "x", "words": [], "emphasis": [1, 2]}]})")
            << with([](auto& e) {
                   e.text = "t";
                   e.segments = {{0, "x", 0, 0, std::nullopt, {}, std::nullopt, {}}};
               });
        QTest::newRow("non-ASCII escaped and raw")
            << QString::fromUtf8(R"({"id": "a", "text": "Caf\u00e9 \ud83d\ude00 東京"})").toUtf8()
            << with([](auto& e) { e.text = QString::fromUtf8("Café 😀 東京"); });
    }

    void reading_an_entry()
    {
        QFETCH(QByteArray, element);
        QFETCH(TranscriptionEntry, expected);

        // The row holds a single element, and a history is a list, so the brackets are added here.
        QVERIFY(write_file(path_, "[" + element + "]"));
        TranscriptStore store(path_);
        store.load();
        const QList<TranscriptionEntry> entries = store.entries();
        QCOMPARE(entries.size(), 1);
        TranscriptionEntry got = entries.first();
        // This looks for the exact spelling with one space after the colon. A new row that has a
        // text id must use it too, or its id will be expected to be a generated one.
        if (!element.contains("\"id\": \"")) {
            QVERIFY2(QRegularExpression("^tx-[0-9a-f]{32}$").match(got.id).hasMatch(), qPrintable(got.id));
            // A generated id cannot be known in advance. Once its form is checked it is replaced,
            // so that the comparison below covers the other members.
            got.id = expected.id;
        }
        // Whole entries are compared, so a member the row does not mention must hold its default.
        QCOMPARE(got, expected);
    }

    // Each row is something at path_ that the reader must refuse as a whole. These are the limits
    // of the leniency shown in reading_an_entry_data.
    void unreadable_files_give_an_empty_history_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("kind");
        // The first entry is fine, yet the history must come out empty: one bad element rejects
        // the whole file, so that a later write cannot silently drop the entries that failed to
        // read.
        QTest::newRow("duration word") << QByteArray(R"([{"id": "a"}, {"id": "b", "duration_ms": "abc"}])") << int(File);
        // Null is not the same as missing here. A missing duration_ms reads as the default, but
        // null is refused, while model, segments and trashed_at do accept null.
        QTest::newRow("duration null") << QByteArray(R"([{"id": "b", "duration_ms": null}])") << int(File);
        QTest::newRow("created_at array") << QByteArray(R"([{"id": "b", "created_at": [1]}])") << int(File);
        // Many number parsers accept "nan", so it has to be refused explicitly.
        QTest::newRow("created_at not a number") << QByteArray(R"([{"id": "b", "created_at": "nan"}])") << int(File);
        QTest::newRow("segment start null") << QByteArray(R"([{"id": "b", "segments": [{"start_ms": null}]}])") << int(File);
        QTest::newRow("segment not an object") << QByteArray(R"([{"id": "b", "segments": [[]]}])") << int(File);
        QTest::newRow("element not an object") << QByteArray(R"([{"id": "a"}, "b"])") << int(File);
        QTest::newRow("top-level object") << QByteArray(R"({"id": "a"})") << int(File);
        QTest::newRow("invalid JSON") << QByteArray(R"([{"id": "a"})") << int(File);
        // The byte c3 opens a two-byte sequence, and 28 is a plain bracket that cannot continue
        // it.
        QTest::newRow("invalid UTF-8") << QByteArray("[{\"id\": \"a\", \"text\": \"\xc3\x28\"}]") << int(File);
        // A file of no bytes is not an empty history; that would be "[]".
        QTest::newRow("empty file") << QByteArray() << int(File);
        // Bounds that keep a hostile file from exhausting memory.
        QTest::newRow("more entries than any history holds")
            << "[" + QByteArray(R"({"id": "a"},)").repeated(TranscriptStore::MAX_READ_ENTRIES) + R"({"id": "a"}])" << int(File);
        // The list holds MAX_VALUES zeros from the repeat plus the closing one, so it is over the
        // bound by itself. It sits under a key the reader does not know, so skipped values count
        // too.
        QTest::newRow("an entry of too many values")
            << R"([{"id": "a", "x": [)" + QByteArray("0,").repeated(JsonValue::MAX_VALUES) + "0]}]" << int(File);
        // Nothing is ever closed. A parser that calls itself once per level could run out of stack
        // before it noticed the missing end.
        QTest::newRow("nested a million deep") << QByteArray(1'000'000, '[') << int(File);
        QTest::newRow("a folder") << QByteArray() << int(Folder);
        // Opening a pipe would wait for a writer: start-up would hang.
        QTest::newRow("a named pipe") << QByteArray() << int(Pipe);
    }

    // An unreadable file is left alone by load and kept aside, byte for byte, by
    // the first write; the history starts empty.
    void unreadable_files_give_an_empty_history()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, kind);

        if (kind == Folder) {
            // The inner folder makes this one non-empty, and finding it again later proves that
            // the contents moved along.
            QVERIFY(QDir().mkpath(path_ + "/inside"));
        } else if (kind == Pipe) {
            QVERIFY(QDir().mkpath(dir_));
            QCOMPARE(::mkfifo(QFile::encodeName(path_).constData(), 0600), 0);
        } else {
            QVERIFY(write_file(path_, content));
        }
        TranscriptStore store(path_);
        QSignalSpy changed(&store, &TranscriptStore::changed);
        store.load();
        QCOMPARE(changed.count(), 1);
        QVERIFY(emitted(changed).isEmpty());
        // Still a single name: load neither renames nor copies what it could not read.
        QCOMPARE(listing(dir_), QStringList{"transcripts.json"});
        // The comparison is for regular files only; reading the pipe would block, and a folder has
        // no content to read.
        if (kind == File) QCOMPARE(read_file(path_), content);

        // The kept file's name ends in the current time in whole seconds. The times taken before
        // and after the write bracket it, so the check does not depend on how fast the test runs.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        // Besides silencing the warning, this requires it: Qt Test fails the test if no matching
        // message arrives. The path is escaped because its dots would otherwise match any
        // character.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Could not read " + QRegularExpression::escape(path_) +
                                                "; kept it as " + QRegularExpression::escape(path_) +
                                                "\\.unreadable-\\d+$"));
        QCOMPARE(store.add_entry(entry("new", 10)), std::nullopt);
        const qint64 after = QDateTime::currentSecsSinceEpoch();

        // The positions used below need a sorted listing, in which "transcripts.json" precedes the
        // longer name that begins with it.
        const QStringList files = listing(dir_);
        QCOMPARE(files.size(), 2);
        QCOMPARE(files.at(0), "transcripts.json");
        QCOMPARE(ids_on_disk(path_), QStringList{"new"});
        const QString kept = files.at(1);
        QVERIFY2(kept.startsWith("transcripts.json.unreadable-"), qPrintable(kept));
        // toLongLong gives 0 for a suffix that is not a number, and the range check then fails.
        const qint64 seconds = kept.mid(QString("transcripts.json.unreadable-").size()).toLongLong();
        QVERIFY(seconds >= before && seconds <= after);
        if (kind == Folder) {
            QVERIFY(QFileInfo(dir_ + "/" + kept + "/inside").isDir());
        } else if (kind == Pipe) {
            // It exists but is not a regular file, so the pipe itself was renamed, not opened and
            // copied.
            QVERIFY(QFileInfo(dir_ + "/" + kept).exists() && !QFileInfo(dir_ + "/" + kept).isFile());
        } else {
            QCOMPARE(read_file(dir_ + "/" + kept), content);
        }

        // Only the first write keeps a copy (a second warning would fail the test).
        QCOMPARE(store.add_entry(entry("next", 11)), std::nullopt);
        QCOMPARE(listing(dir_).size(), 2);
        // Newest first: "next" was created at 11 and "new" at 10.
        QCOMPARE(ids_on_disk(path_), (QStringList{"next", "new"}));
    }

    void load_sorts_newest_first_keeping_ties_in_file_order()
    {
        // t1, t2 and t3 all have the time 5, t3 by way of text, and must stay in file order
        // whatever their state. "none" has no created_at and reads as 0, so it ties with "zero"
        // and stays before it.
        write_file(path_, R"([{"id": "none"}, {"id": "t1", "created_at": 5}, {"id": "old", "created_at": 1}, )"
            R"({"id": "t2", "created_at": 5, "state": "trashed"}, {"id": "zero", "created_at": 0}, )"
            R"({"id": "new", "created_at": 9}, {"id": "t3", "created_at": "5"}])");
        TranscriptStore store(path_);
        QSignalSpy changed(&store, &TranscriptStore::changed);
        store.load();
        const QStringList expected{"new", "t1", "t2", "t3", "old", "none", "zero"};
        QCOMPARE(ids(store.entries()), expected);
        QCOMPARE(ids(emitted(changed)), expected);
    }

    // ---- writing -------------------------------------------------------------

    // A file in another layout and raw UTF-8 is written back in the exact layout.
    void file_layout_is_exact()
    {
        const QByteArray golden = read_file(test::data_dir() + "/transcripts_golden.json");
        QVERIFY(!golden.isEmpty());
        // nlohmann::json keeps object keys in alphabetical order, so the copy written below can
        // differ from the golden file in key order as well as in spacing and escapes.
        nlohmann::json compact = nlohmann::json::parse(golden.toStdString());
        QVERIFY(write_file(path_, QByteArray::fromStdString(compact.dump(-1, ' ', false))));

        TranscriptStore store(path_);
        store.load();
        QCOMPARE(store.entries().first().text, QString::fromUtf8("Café — naïve 😀\ttab\nline"));
        // An id that matches nothing changes no entry but still writes the file, so this rewrites
        // the loaded history in the store's own layout.
        QCOMPARE(store.move_to_trash({"matches-nothing"}), std::nullopt);
        QCOMPARE(read_file(path_), golden);
        // A single name also shows that the compact file was read properly: an unreadable one
        // would have been kept aside next to the new file.
        QCOMPARE(listing(dir_), QStringList{"transcripts.json"});

        QCOMPARE(store.clear(), std::nullopt);
        // An empty history is exactly these two bytes, with no newline after them.
        QCOMPARE(read_file(path_), QByteArray("[]"));
    }

    void an_entry_reads_back_identical()
    {
        // Doubles near 1.7e9 are about 2.4e-7 apart, so the last digits of the literal are lost.
        // The shortest text that gives the same double back is 1700000000.1234567, which is looked
        // for below.
        TranscriptionEntry e = entry("tx-1", 1700000000.123456789);
        // Covers what the writer must escape: quotes, a backslash, a control character, DEL, and a
        // character that needs a surrogate pair.
        e.text = QString::fromUtf8("Grüße 東京 🎙 \"q\" \\ \x01 \x7f");
        // Too large for 32 bits, so a narrower integer anywhere on the way would change it.
        e.duration_ms = 1234567890123;
        e.model = "/m/ggml-small.bin";
        e.segments = {{0, QString::fromUtf8("Grüße"), 0, 10, std::nullopt, {{QString::fromUtf8("Grüße"), 0, 10, 0.25}},
                       std::nullopt, {}},
                      {1, "x", 10, 20, 1.0 / 3.0, {}, std::nullopt, {}}};
        TranscriptStore store(path_);
        store.load();
        QCOMPARE(store.add_entry(e), std::nullopt);

        const QByteArray bytes = read_file(path_);
        // The cast matters where char is signed: a byte of 0x80 or more would be negative there
        // and pass the comparison.
        for (char c : bytes) QVERIFY2(static_cast<unsigned char>(c) < 0x80, "the file is pure ASCII");
        // Escapes use lower-case hex digits, and 🎙 is written as its two surrogates. DEL is
        // escaped too, although JSON does not require it.
        QVERIFY(bytes.contains(R"(Gr\u00fc\u00dfe \u6771\u4eac \ud83c\udf99 \"q\" \\ \u0001 \u007f)"));
        QVERIFY(bytes.contains("\"created_at\": 1700000000.1234567,"));
        // The newline right after the number means no comma follows: for a segment without words
        // or a recogniser's text, confidence is the last member written.
        QVERIFY(bytes.contains("\"confidence\": 0.3333333333333333\n"));

        TranscriptStore again(path_);
        again.load();
        // Compares with the first store's list, so times, the fraction 1/3, words and text must
        // all come back equal, not merely close.
        QCOMPARE(again.entries(), store.entries());
    }

    // A correction takes the stored entry's place, keeps where it is in the history
    // and in the bin, and is what the next start reads.
    void a_correction_survives_a_restart()
    {
        TranscriptStore store(path_);
        store.load();
        TranscriptionEntry first = entry("a", 5);
        first.text = "Hi dare.";
        // The words carry times and probabilities, so the correction has something to set aside
        // along with the text.
        first.segments = {{0, "Hi dare.", 0, 900, std::nullopt, {{"Hi", 0, 400, 0.5}, {"dare.", 400, 900, 0.5}},
                           std::nullopt, {}}};
        store.add_entry(first);
        store.add_entry(entry("b", 7));
        store.move_to_trash({"a"});
        // "a" was created at 5 and "b" at 7, so "a" is last. The 0 selects its only segment; the
        // result is empty if the correction cannot be made, hence the check that follows.
        const std::optional<TranscriptionEntry> fixed = corrected(store.entries().last(), 0, "Hi there.");
        QVERIFY(fixed);
        QCOMPARE(store.update_entry(*fixed), std::nullopt);
        // Updating an id the store does not hold is no error and adds nothing: the list read back
        // below is still b, a.
        QCOMPARE(store.update_entry(entry("unknown", 1)), std::nullopt);
        TranscriptStore again(path_);
        again.load();
        QCOMPARE(ids(again.entries()), (QStringList{"b", "a"}));
        const TranscriptionEntry read = again.entries().last();
        // The correction was made while the entry was in the bin and must not take it out.
        QCOMPARE(read.state, EntryState::Trashed);
        QCOMPARE(read.text, QStringLiteral("Hi there."));
        QCOMPARE(read.recognised_text, std::optional<QString>("Hi dare."));
        QCOMPARE(read.segments.first().words.last().text, QStringLiteral("there."));
        // The recogniser's text read from disk is enough to undo the correction after a restart.
        QCOMPARE(uncorrected(read, 0)->text, QStringLiteral("Hi dare."));
    }

    // ---- sorting and the limit -----------------------------------------------

    void a_new_entry_goes_before_its_equals()
    {
        TranscriptStore store(path_);
        store.load();
        store.add_entry(entry("a", 5));
        store.add_entry(entry("b", 7));
        store.add_entry(entry("c", 5));
        store.add_entry(entry("d", 1));
        // "c" has the same time as "a" but was added later, so it stands before it. Plain
        // insertion at the front would have put "d" first.
        QCOMPARE(ids(store.entries()), (QStringList{"b", "c", "a", "d"}));
        store.move_to_trash({"c"});
        store.restore({"c"});
        // "c" returns to its place before "a": a trip through the bin does not reorder equal
        // times.
        QCOMPARE(ids(store.entries()), (QStringList{"b", "c", "a", "d"}));
    }

    void add_entry_makes_the_entry_active()
    {
        TranscriptStore store(path_);
        store.load();
        // The entry arrives trashed at 5.5; add_entry clears both the state and the time.
        store.add_entry(entry("a", 5, EntryState::Trashed));
        const TranscriptionEntry got = store.entries().first();
        QCOMPARE(got.state, EntryState::Active);
        QCOMPARE(got.trashed_at, std::nullopt);
    }

    // The limit goes by creation time, not by order of arrival. An entry from 100 is newer than
    // the stored ones, so a01, created at 1, moves; one from 0.5 is the oldest itself and goes
    // straight to the bin.
    void the_limit_moves_extra_active_entries_to_the_bin_data()
    {
        QTest::addColumn<double>("added_at");
        QTest::addColumn<QString>("moved");
        QTest::newRow("newest added: the oldest active moves") << 100.0 << "a01";
        QTest::newRow("older than the 40 others: the new one moves") << 0.5 << "new";
    }

    void the_limit_moves_extra_active_entries_to_the_bin()
    {
        QFETCH(double, added_at);
        QFETCH(QString, moved);

        QList<TranscriptionEntry> seeded;
        for (int i = 1; i <= MAX_HISTORY_ENTRIES; ++i) seeded << entry(QString("a%1").arg(i, 2, 10, QChar('0')), i);
        // The added 0.25 places the trashed entries between the active ones in time, so sorting by
        // time alone would mix the two groups and fail the order checks below.
        for (int i = 1; i <= 60; ++i) seeded << entry(QString("t%1").arg(i, 2, 10, QChar('0')), i + 0.25, EntryState::Trashed);
        seed(seeded);

        // The second argument is the store's clock. A fixed 5000 lets the test recognise a
        // trashed_at set by the limit.
        TranscriptStore store(path_, [] { return 5000.0; });
        store.load();
        QSignalSpy changed(&store, &TranscriptStore::changed);
        QCOMPARE(store.add_entry(entry("new", added_at)), std::nullopt);

        const QList<TranscriptionEntry> entries = store.entries();
        // 40 active, 60 trashed and the new one make 101: the limit moves an entry and deletes
        // none.
        QCOMPARE(entries.size(), 101);
        QCOMPARE(emitted(changed), entries);
        QStringList active;
        QStringList trashed;
        QList<double> active_times;
        QList<double> trashed_times;
        for (const TranscriptionEntry& e : entries) {
            (e.state == EntryState::Active ? active : trashed) << e.id;
            (e.state == EntryState::Active ? active_times : trashed_times) << e.created_at;
        }
        QCOMPARE(active.size(), MAX_HISTORY_ENTRIES);
        QCOMPARE(trashed.size(), 61);
        // All active entries first, then the bin, each newest first.
        QCOMPARE(entries.at(MAX_HISTORY_ENTRIES - 1).state, EntryState::Active);
        // Read from the back the times must rise, which is newest first from the front. Equal
        // times are allowed.
        QVERIFY(std::is_sorted(active_times.rbegin(), active_times.rend()));
        QVERIFY(std::is_sorted(trashed_times.rbegin(), trashed_times.rend()));
        QVERIFY(!active.contains(moved));
        const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == moved; });
        QCOMPARE(it->state, EntryState::Trashed);
        // The limit stamps the time of the move, taken from the clock. move_to_trash differs: it
        // uses the entry's creation time.
        QCOMPARE(it->trashed_at, 5000.0);
        QCOMPARE(ids_on_disk(path_), ids(entries));

        // The next move to the bin sorts the list into one sequence again.
        store.move_to_trash({});
        // An empty set moves nothing but still sorts, so active and trashed entries mix by time
        // again. The order of entries() therefore depends on which operation ran last.
        QList<double> times;
        for (const TranscriptionEntry& e : store.entries()) times << e.created_at;
        QVERIFY(std::is_sorted(times.rbegin(), times.rend()));
    }

    // Entries pushed out of a full history pile up in the bin; it keeps the last
    // trashed and drops the rest for good, so the file never outgrows its reader.
    void the_bin_keeps_the_last_trashed_entries()
    {
        // Both groups start exactly full. Among the trashed, a higher number means created later
        // but trashed earlier, so the test can tell whether entries are dropped by trashed_at or
        // by created_at.
        QList<TranscriptionEntry> seeded;
        for (int i = 1; i <= MAX_HISTORY_ENTRIES; ++i) seeded << entry(QString("a%1").arg(i), 10000 + i);
        for (int i = 1; i <= TranscriptStore::MAX_TRASHED_ENTRIES; ++i) {
            TranscriptionEntry trashed = entry(QString("t%1").arg(i), i, EntryState::Trashed);
            trashed.trashed_at = 2000.0 - i;  // t1 went to the bin last
            seeded << trashed;
        }
        seed(seeded);
        TranscriptStore store(path_, [] { return 5000.0; });
        store.load();
        // The new entry pushes a1 into the bin with the time 5000, which makes the bin one too
        // many. The entry with the smallest trashed_at, the highest numbered t, is dropped.
        QCOMPARE(store.add_entry(entry("new", 20000)), std::nullopt);
        const QList<TranscriptionEntry> entries = store.entries();
        QCOMPARE(entries.size(), MAX_HISTORY_ENTRIES + TranscriptStore::MAX_TRASHED_ENTRIES);
        const QStringList kept = ids(entries);
        QVERIFY(kept.contains("a1"));  // pushed out just now: the newest in the bin
        QVERIFY(!kept.contains(QString("t%1").arg(TranscriptStore::MAX_TRASHED_ENTRIES)));  // trashed first
        QVERIFY(kept.contains("t1"));
        QCOMPARE(ids_on_disk(path_), kept);

        // a2 enters the bin with its creation time, 10002, and the next earliest trashed entry is
        // dropped. The bin stays full while the active entries fall by one, hence the total one
        // lower.
        store.move_to_trash({"a2"});
        QCOMPARE(store.entries().size(), MAX_HISTORY_ENTRIES + TranscriptStore::MAX_TRASHED_ENTRIES - 1);
        QVERIFY(!ids(store.entries()).contains(QString("t%1").arg(TranscriptStore::MAX_TRASHED_ENTRIES - 1)));
    }

    void restore_ignores_the_limit()
    {
        QList<TranscriptionEntry> seeded;
        // 39 active entries and three restored ones make 42, above the limit of 40. restore must
        // not push others out in exchange.
        for (int i = 1; i <= 39; ++i) seeded << entry(QString("a%1").arg(i), i);
        for (int i = 1; i <= 3; ++i) seeded << entry(QString("t%1").arg(i), 100 + i, EntryState::Trashed);
        seed(seeded);
        TranscriptStore store(path_);
        store.load();
        store.restore({"t1", "t2", "t3"});
        const QList<TranscriptionEntry> entries = store.entries();
        QCOMPARE(std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.state == EntryState::Active; }),
                 42);
        // The first entry is t3, created at 103; restoring it also cleared its time in the bin.
        QCOMPARE(entries.first().trashed_at, std::nullopt);
    }

    // ---- the recycle bin -----------------------------------------------------

    void move_to_trash_sets_trashed_at()
    {
        // "b" is active yet already has a trashed_at, and "d" has one of 0, which counts as unset,
        // so it gets its creation time, 40.
        write_file(path_, R"([{"id": "a", "created_at": 10}, {"id": "b", "created_at": 20, "trashed_at": 3}, )"
            R"({"id": "c", "created_at": 30, "state": "trashed", "trashed_at": 7}, )"
            R"({"id": "d", "created_at": 40, "trashed_at": 0}])");
        TranscriptStore store(path_);
        store.load();
        QSignalSpy changed(&store, &TranscriptStore::changed);
        // One call for several ids gives one emission, and the unknown id is no error.
        QCOMPARE(store.move_to_trash({"a", "b", "c", "d", "unknown"}), std::nullopt);
        QCOMPARE(changed.count(), 1);
        QHash<QString, TranscriptionEntry> by_id;
        for (const TranscriptionEntry& e : store.entries()) by_id.insert(e.id, e);
        for (const char* id : {"a", "b", "c", "d"}) QCOMPARE(by_id[id].state, EntryState::Trashed);
        QCOMPARE(by_id["a"].trashed_at, 10.0);  // its creation time, not the current time
        QCOMPARE(by_id["b"].trashed_at, 3.0);   // a non-zero value is kept
        QCOMPARE(by_id["c"].trashed_at, 7.0);   // already trashed: unchanged
        QCOMPARE(by_id["d"].trashed_at, 40.0);
    }

    // The column "expected" is the whole list after the operation, and "trashed" the ids then in
    // the bin, both in list order.
    void every_operation_writes_then_emits_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("trashed");

        // Seeded (newest first): a3 t3 a2 t2 a1 t1.
        QTest::newRow("trash") << "move_to_trash" << QStringList{"a2", "t2"} << QStringList{"a3", "t3", "a2", "t2", "a1", "t1"}
                               << QStringList{"t3", "a2", "t2", "t1"};
        QTest::newRow("trash nothing matching") << "move_to_trash" << QStringList{"x"}
                                                << QStringList{"a3", "t3", "a2", "t2", "a1", "t1"}
                                                << QStringList{"t3", "t2", "t1"};
        // a1 is already active and stays as it is; only t1 changes.
        QTest::newRow("restore") << "restore" << QStringList{"t1", "a1"} << QStringList{"a3", "t3", "a2", "t2", "a1", "t1"}
                                 << QStringList{"t3", "t2"};
        QTest::newRow("purge any state") << "purge" << QStringList{"a2", "t3", "x"} << QStringList{"a3", "t2", "a1", "t1"}
                                         << QStringList{"t2", "t1"};
        // Like the other rows that match nothing, this one must still write the file and emit
        // once.
        QTest::newRow("purge nothing matching") << "purge" << QStringList{} << QStringList{"a3", "t3", "a2", "t2", "a1", "t1"}
                                                << QStringList{"t3", "t2", "t1"};
        QTest::newRow("clear includes the bin") << "clear" << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("clear_trash") << "clear_trash" << QStringList{} << QStringList{"a3", "a2", "a1"} << QStringList{};
    }

    void every_operation_writes_then_emits()
    {
        QFETCH(QString, operation);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, trashed);

        seed({entry("a1", 1), entry("a2", 3), entry("a3", 5), entry("t1", 0.5, EntryState::Trashed),
              entry("t2", 2, EntryState::Trashed), entry("t3", 4, EntryState::Trashed)});
        TranscriptStore store(path_);
        store.load();
        // With the file gone after loading, only a real write can bring it back, so an operation
        // that skipped writing would be noticed even when the list did not change.
        QVERIFY(QFile::remove(path_));

        // changed comes after the write: the file already holds what it carries.
        QStringList on_disk_when_emitted;
        // The lambda runs inside the store's own call, as both objects live in the same thread. It
        // sees the file as it is at the moment of the signal, not after the operation has
        // returned.
        connect(&store, &TranscriptStore::changed, this, [&] { on_disk_when_emitted = ids_on_disk(path_); });
        QSignalSpy changed(&store, &TranscriptStore::changed);
        const QSet<QString> set(ids.begin(), ids.end());
        std::optional<QString> error;
        // A misspelt operation name would run none of these lines and leave error unset; the count
        // of emissions below catches that.
        if (operation == "move_to_trash") error = store.move_to_trash(set);
        if (operation == "restore") error = store.restore(set);
        if (operation == "purge") error = store.purge(set);
        if (operation == "clear") error = store.clear();
        if (operation == "clear_trash") error = store.clear_trash();
        QCOMPARE(error, std::nullopt);

        QCOMPARE(changed.count(), 1);
        // The fetched variable ids hides the helper function of that name, so the helper is called
        // with ::.
        QCOMPARE(::ids(emitted(changed)), expected);
        QCOMPARE(::ids(store.entries()), expected);
        QCOMPARE(on_disk_when_emitted, expected);
        QStringList in_bin;
        for (const TranscriptionEntry& e : store.entries()) {
            if (e.state == EntryState::Trashed) in_bin << e.id;
        }
        QCOMPARE(in_bin, trashed);
    }

    void copies_are_independent_of_the_store()
    {
        TranscriptStore store(path_);
        store.load();
        QSignalSpy changed(&store, &TranscriptStore::changed);
        TranscriptionEntry e = entry("a", 1);
        e.segments = {{0, "seg", 0, 1, std::nullopt, {}, std::nullopt, {}}};
        store.add_entry(e);
        // QList shares its data until one side writes. Changing these copies, one of them down in
        // a segment, must detach them and leave the store's list alone.
        QList<TranscriptionEntry> copy = store.snapshot();
        QList<TranscriptionEntry> signalled = emitted(changed);
        copy.first().segments.first().text = "changed";
        signalled.first().text = "changed";
        QCOMPARE(store.entries().first(), e);
    }

    // ---- failures ------------------------------------------------------------

    void a_failed_write_is_reported_and_the_next_change_writes_again()
    {
        // A regular file where the folder should be stops the write, even for root.
        QVERIFY(write_file(dir_, "not a folder"));
        TranscriptStore store(path_);
        store.load();
        QSignalSpy changed(&store, &TranscriptStore::changed);
        QSignalSpy failed(&store, &TranscriptStore::write_failed);

        const std::optional<QString> error = store.add_entry(entry("a", 1));
        QVERIFY(error);
        // The message names the folder, not the file, because the folder is what could not be
        // used.
        QVERIFY2(error->startsWith(dir_ + ": "), qPrintable(*error));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.last().at(0).toString(), *error);
        QCOMPARE(changed.count(), 1);  // the signal still fires
        // The entry stays in memory although it never reached the disk.
        QCOMPARE(ids(store.entries()), QStringList{"a"});
        QCOMPARE(read_file(dir_), QByteArray("not a folder"));

        // With the obstacle gone the store can create the folder. The next write carries the whole
        // list, so "a" is saved along with "b" without being added again.
        QVERIFY(QFile::remove(dir_));
        QCOMPARE(store.add_entry(entry("b", 2)), std::nullopt);
        QCOMPARE(ids_on_disk(path_), (QStringList{"b", "a"}));
        QCOMPARE(failed.count(), 1);
    }

    // At quit the store writes what a failed write left in memory, once more.
    void flush_writes_what_a_failed_write_left()
    {
        QVERIFY(write_file(dir_, "not a folder"));
        TranscriptStore store(path_);
        store.load();
        QCOMPARE(store.flush(), std::nullopt);  // nothing waits yet
        QVERIFY(store.add_entry(entry("a", 1)));
        // A failed flush must not forget that a write is due, otherwise the flush after the file
        // is removed would do nothing.
        const std::optional<QString> again = store.flush();
        QVERIFY(again);
        QVERIFY2(again->startsWith(dir_ + ": "), qPrintable(*again));
        QVERIFY(QFile::remove(dir_));
        QCOMPARE(store.flush(), std::nullopt);
        QCOMPARE(ids_on_disk(path_), QStringList{"a"});
    }

    // A write that fails half-way (here: the file size limit, which binds root too)
    // leaves the old file as it was and no temporary file behind.
    void a_write_failing_midway_leaves_the_old_file_and_no_temporary()
    {
        seed({entry("a", 1)});
        const QByteArray before = read_file(path_);
        TranscriptStore store(path_);
        store.load();

        TranscriptionEntry big = entry("big", 2);
        // 64 KiB of text against the 16 KiB limit set below: the write can begin but not finish.
        big.text = QString(64 * 1024, QChar('x'));
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        // Going over the limit raises SIGXFSZ, which ends the process by default. When it is
        // ignored, the write fails with an error that the store can report.
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // Only the soft limit is lowered; an unprivileged process may raise it again up to the
        // hard limit, so it can be put back afterwards.
        small.rlim_cur = 16 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const std::optional<QString> error = store.add_entry(big);
        // Limit and handler are put back before any check, because a failing QVERIFY returns at
        // once and would leave them in force for the tests that follow.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, old_handler);

        QVERIFY(error);
        QCOMPARE(read_file(path_), before);
        QCOMPARE(listing(dir_), QStringList{"transcripts.json"});
        QCOMPARE(ids(store.entries()), (QStringList{"big", "a"}));
        // Purging nothing is enough to write the list again, now with "big" in it.
        QCOMPARE(store.purge({}), std::nullopt);
        QCOMPARE(ids_on_disk(path_), (QStringList{"big", "a"}));
    }

    // ---- what a change tells ---------------------------------------------------

    void every_change_emits_the_whole_list_once()
    {
        TranscriptStore store(path_);
        QSignalSpy changed(&store, &TranscriptStore::changed);
        store.load();
        store.add_entry(entry("a", 1));
        store.move_to_trash({"a"});
        store.restore({"zzz"});
        store.clear();
        // One emission each for load, add, move, restore and clear; restore counts although its id
        // matches nothing.
        QCOMPARE(changed.count(), 5);
        // Index 0 is the empty list from load, so index 1 is the one sent after the add.
        QCOMPARE(changed.at(1).at(0).value<QList<TranscriptionEntry>>().size(), 1);
        QCOMPARE(changed.last().at(0).value<QList<TranscriptionEntry>>(), store.entries());
    }

    // ---- crash safety --------------------------------------------------------

    // A writer killed at random moments never leaves a torn file: every time it
    // parses and holds the whole list.
    void a_killed_writer_leaves_a_complete_history()
    {
        // As many as the bin keeps, the marker included when it is in the bin.
        constexpr int kTrashed = int(TranscriptStore::MAX_TRASHED_ENTRIES) - 1;
        // The rounds share path_, so each writer after the first starts on the file that a killed
        // one left.
        constexpr int kKills = 16;
        const QString helper = test::bin_dir() + "/history_writer";
        QVERIFY2(QFileInfo(helper).isExecutable(), qPrintable(helper));
        // A fixed seed repeats the same delays in each run, though the moment in the write that
        // they hit still varies.
        QRandomGenerator random(20261215);
        for (int round = 0; round < kKills; ++round) {
            QProcess writer;
            writer.start(helper, {path_, QString::number(kTrashed)});
            QVERIFY(writer.waitForStarted());
            // It prints a line after its first complete write.
            QVERIFY(writer.waitForReadyRead(20000));
            // Waits 0 to 79 ms, so the kill can land at different points of the writer's work.
            QTest::qSleep(static_cast<int>(random.bounded(80)));
            ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished());
            // SIGKILL counts as a crash. A normal exit would mean that the writer had ended by
            // itself and the round had tested nothing.
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

            // The last argument turns exceptions off: a torn file gives a discarded value, which
            // fails the array check below with the round's number instead of throwing.
            const nlohmann::json history = nlohmann::json::parse(read_file(path_).toStdString(), nullptr, false);
            QVERIFY2(history.is_array(), qPrintable(QString("round %1").arg(round)));
            // The trashed entries plus the marker. A file that parses but holds an older or
            // shorter list would fail here.
            QCOMPARE(history.size(), std::size_t(kTrashed + 1));
            QCOMPARE(history.back().at("id").get<std::string>(), "tx-trashed-0");
            // The last entry in the file still has both segments, so the end of the list is
            // complete too.
            QCOMPARE(history.back().at("segments").size(), std::size_t(2));
            QCOMPARE(history.front().at("id").get<std::string>(), "marker");
        }
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file included below
// holds the meta-object code for the class, which is declared in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TranscriptStoreTest)
#include "test_transcript_store.moc"
