/*
 * Checks RecordingsFolder in two ways: by keeping real files below a temporary directory and
 * comparing bytes afterwards, and by passing plain strings through its naming rules. Qt Test calls
 * a _data slot first, then init() and the test once for each row, so each row works below a root
 * of its own and finds nothing an earlier row left. The naming rows hold input and expected output
 * side by side. free_path_for takes the time and the existence check as arguments, which makes its
 * results exact, while keep() uses the real clock and can only be matched by pattern.
 */
#include "services/recordings_folder.h"
#include "support/test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <latch>
#include <thread>
#include <vector>

using namespace ambrel;
using namespace ambrel::test;

class RecordingsFolderTest : public QObject {
    Q_OBJECT

private:
    // One directory serves the whole run and is removed with the test object; the rows share it
    // and stay apart through root_.
    QTemporaryDir tmp_;
    QString root_;  // per test

    // init() makes no folder here, so in the rows with a free name keep() has to create it before
    // it can store anything.
    QString recordings_dir() const { return root_ + "/recordings"; }

private slots:
    void init()
    {
        QVERIFY(tmp_.isValid());
        // The function name alone would be the same for all rows of one test, so the row's tag is
        // added below as a hash. The tags contain commas, colons and blanks; the hash turns them
        // into digits that fit a path.
        root_ = tmp_.filePath(QString::fromLatin1(QTest::currentTestFunction()));
        if (const char* tag = QTest::currentDataTag()) {
            root_ += "-" + QString::number(qHash(QString::fromUtf8(tag)));
        }
    }

    void keep_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::addColumn<bool>("taken");  // a file is already there under the cleaned name
        QTest::newRow("move, free name") << false << false;
        QTest::newRow("copy, free name") << true << false;
        QTest::newRow("move, taken name") << false << true;
        QTest::newRow("copy, taken name") << true << true;
    }

    void keep()
    {
        QFETCH(bool, copy);
        QFETCH(bool, taken);
        const QString source = root_ + "/cache/My talk (final).wav";
        QVERIFY(write_file(source, "audio bytes"));
        // The blank and the bracket before "final" each become an underscore, hence two in a row,
        // and the closing bracket gives the one before the suffix.
        const QString plain = recordings_dir() + "/My_talk__final_.wav";
        if (taken) {
            QVERIFY(write_file(plain, "older"));
        }

        const RecordingsFolder folder(recordings_dir());
        const Outcome<QString> kept = folder.keep(source, QStringLiteral("My talk (final).wav"),
                                                  copy ? RecordingsFolder::Keep::Copy : RecordingsFolder::Keep::Move);
        QVERIFY2(kept, qPrintable(kept.error()));
        if (taken) {
            // The number is the current time, so only its form can be checked: a dash, digits,
            // then the suffix.
            QVERIFY2(QRegularExpression("/My_talk__final_-\\d+\\.wav$").match(*kept).hasMatch(), qPrintable(*kept));
            QCOMPARE(read_file(plain), QByteArray("older"));  // never overwritten
        } else {
            QCOMPARE(*kept, plain);
        }
        QCOMPARE(read_file(*kept), QByteArray("audio bytes"));
        // A copy leaves the source in place and a move takes it away, so the flag itself is the
        // expected answer.
        QCOMPARE(QFileInfo::exists(source), copy);
    }

    // A folder below a regular file cannot be made, not even by root.
    void keep_failure_leaves_the_source_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::newRow("move") << false;
        QTest::newRow("copy") << true;
    }

    void keep_failure_leaves_the_source()
    {
        QFETCH(bool, copy);
        const QString source = root_ + "/cache/a.wav";
        QVERIFY(write_file(source, "audio bytes"));
        QVERIFY(write_file(root_ + "/blocker", "x"));

        const RecordingsFolder folder(root_ + "/blocker/recordings");
        const Outcome<QString> kept = folder.keep(source, QStringLiteral("a.wav"),
                                                  copy ? RecordingsFolder::Keep::Copy : RecordingsFolder::Keep::Move);
        QVERIFY(!kept);
        // A failure and an abort are distinct outcomes; a folder that cannot be made has to arrive
        // as a failure with a text to show.
        QVERIFY(!kept.aborted());
        QVERIFY(!kept.error().isEmpty());
        QCOMPARE(read_file(source), QByteArray("audio bytes"));
    }

    // Jobs keeping files of one name at once each get a file of their own.
    void same_name_kept_at_once_gets_a_file_each()
    {
        const QString source = root_ + "/cache/a.wav";
        QVERIFY(write_file(source, "audio bytes"));
        const RecordingsFolder folder(recordings_dir());
        constexpr int kJobs = 16;
        // The vector has its full size before a thread starts and each job writes only its own
        // element, so no lock is needed; the joins below come before the first read.
        std::vector<std::optional<Outcome<QString>>> kept(kJobs);
        // All start together, so that most look at the same free name before any writes it.
        std::latch start(kJobs);
        std::vector<std::thread> jobs;
        for (int i = 0; i < kJobs; ++i) {
            // The index is captured by value because the loop changes it while earlier jobs run.
            // The rest is captured by reference and outlives the jobs, which are joined in this
            // function.
            jobs.emplace_back([&, i] {
                start.arrive_and_wait();
                kept[i] = folder.keep(source, QStringLiteral("a.wav"), RecordingsFolder::Keep::Copy);
            });
        }
        for (std::thread& job : jobs) {
            job.join();
        }
        QSet<QString> paths;
        for (const std::optional<Outcome<QString>>& outcome : kept) {
            QVERIFY2(*outcome, qPrintable(outcome->error()));
            QCOMPARE(read_file(**outcome), QByteArray("audio bytes"));
            paths.insert(**outcome);
        }
        QCOMPARE(paths.size(), kJobs);
        // Hidden files are counted too, so a temporary file left behind under a dotted name would
        // raise the count above 16.
        QCOMPARE(QDir(recordings_dir()).entryList(QDir::Files | QDir::Hidden).size(), kJobs);
    }

    void clean_file_name_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("blanks and brackets") << "My talk (final).wav" << "My_talk__final_.wav";
        QTest::newRow("separators and colon") << "a/b\\c:d.wav" << "a_b_c_d.wav";
        QTest::newRow("letters of any script") << QString::fromUtf8("Grüße 日本.mp3") << QString::fromUtf8("Grüße_日本.mp3");
        // The emoji takes two UTF-16 units in a QString but gives one underscore; the second
        // underscore stands for the blank.
        QTest::newRow("beyond U+FFFF is one character") << QString::fromUtf8("😀 x.wav") << "__x.wav";
        QTest::newRow("kept punctuation") << "a-b_c.d" << "a-b_c.d";
        // The literal is split before "e" because a hex escape takes in every hex digit after it,
        // and "e" is one.
        QTest::newRow("decomposed accents are composed") << QString::fromUtf8("Gru\xcc\x88\xc3\x9f" "e.wav")
                                                         << QString::fromUtf8("Grüße.wav");
        QTest::newRow("parent folder") << ".." << "__";
        QTest::newRow("empty") << "" << "_";
        QTest::newRow("a suffix only: never a hidden file") << ".wav" << "_wav";
        QTest::newRow("a leading dot") << ".talk.mp3" << "_talk.mp3";
    }

    void clean_file_name()
    {
        QFETCH(QString, name);
        QFETCH(QString, cleaned);
        QCOMPARE(RecordingsFolder::clean_file_name(name), cleaned);
    }

    void with_wav_suffix_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("renamed");
        QTest::newRow("extension replaced") << "talk.mp3" << "talk.wav";
        QTest::newRow("last extension only") << "talk.final.m4a" << "talk.final.wav";
        QTest::newRow("no extension") << "talk" << "talk.wav";
        QTest::newRow("leading dot") << ".talk" << ".talk.wav";
        // A dot with nothing behind it starts no extension, so nothing is replaced and the suffix
        // is simply added.
        QTest::newRow("trailing dot") << "talk." << "talk..wav";
    }

    void with_wav_suffix()
    {
        QFETCH(QString, name);
        QFETCH(QString, renamed);
        QCOMPARE(RecordingsFolder::with_wav_suffix(name), renamed);
    }

    void free_path_for_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("target");
        QTest::newRow("free") << "a.wav" << QStringList{} << "a.wav";
        QTest::newRow("taken") << "a.wav" << QStringList{"a.wav"} << "a-1700000000.wav";
        QTest::newRow("stamped taken too") << "a.wav" << QStringList{"a.wav", "a-1700000000.wav"} << "a-1700000000-2.wav";
        QTest::newRow("counts on") << "a.wav" << QStringList{"a.wav", "a-1700000000.wav", "a-1700000000-2.wav"}
                                   << "a-1700000000-3.wav";
        QTest::newRow("no suffix") << "notes" << QStringList{"notes"} << "notes-1700000000";
        QTest::newRow("leading dot is no suffix") << ".wav" << QStringList{".wav"} << ".wav-1700000000";
        // At most 255 bytes of UTF-8 per name; the stem gives way, whole characters at a time.
        const QString a250(250, QLatin1Char('a'));
        QTest::newRow("long name fits as it is") << a250 + ".wav" << QStringList{} << a250 + ".wav";
        // The stamp with its dash takes 11 bytes and ".wav" takes 4, which leaves 240 of the 255
        // for the stem.
        QTest::newRow("long name stamped") << a250 + ".wav" << QStringList{a250 + ".wav"}
                                           << QString(240, QLatin1Char('a')) + "-1700000000.wav";
        QTest::newRow("too long to begin with") << QString(300, QLatin1Char('a')) + ".mp3" << QStringList{}
                                                << QString(251, QLatin1Char('a')) + ".mp3";
        QTest::newRow("extension too long to keep") << "a." + QString(300, QLatin1Char('x')) << QStringList{}
                                                    << "a." + QString(253, QLatin1Char('x'));
        QString cjk;
        for (int i = 0; i < 100; ++i)
            cjk += QString::fromUtf8("日");
        // 83 characters of 3 bytes make 249, and 253 with the suffix; one more would make 256.
        QTest::newRow("three-byte characters") << cjk + ".wav" << QStringList{} << cjk.left(83) + ".wav";
        QString emoji;
        for (int i = 0; i < 70; ++i)
            emoji += QString::fromUtf8("😀");
        // Each emoji is 4 bytes and two UTF-16 units, hence left(2 * n). 62 of them and the suffix
        // make 252 bytes, but that name is taken; with the stamp 60 fit, at exactly 255.
        QTest::newRow("four-byte characters stay whole") << emoji + ".wav" << QStringList{emoji.left(2 * 62) + ".wav"}
                                                         << emoji.left(2 * 60) + "-1700000000.wav";
    }

    void free_path_for()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, taken);
        QFETCH(QString, target);
        // Answers from the row's list by bare file name, so "/r" need not exist.
        const auto exists = [&](const QString& path) { return taken.contains(QFileInfo(path).fileName()); };
        QCOMPARE(RecordingsFolder("/r").free_path_for(name, 1700000000, exists), "/r/" + target);
    }
};

QTEST_GUILESS_MAIN(RecordingsFolderTest)
#include "test_recordings_folder.moc"
