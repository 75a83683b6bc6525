#include "audio/recording_writer.h"
#include "support/test_files.h"
#include "support/tiny_file_system.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>

using namespace ambrel;
using namespace ambrel::test;

namespace {

quint32 le32(const QByteArray& bytes, int offset)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes.at(offset + i));
    return v;
}

using Written = std::optional<QString>;

Written wait(const std::shared_future<Written>& written)
{
    // Not a time target: a bound so a hang fails instead of stalling the suite.
    if (written.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        qFatal("the writer never finished");
    return written.get();
}

}  // namespace

class RecordingWriterTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(dir_.isValid()); }

    // Everything queued before finish() reaches the file, however far the writer is
    // behind, and the header then declares exactly those bytes.
    void finish_drains_the_whole_queue()
    {
        const QString path = dir_.filePath("a.wav");
        QByteArray expected;
        Written written;
        {
            RecordingWriter writer(path);
            for (int i = 0; i < 2000; ++i) {
                const QByteArray block(1 + i % 4096, static_cast<char>(i));
                expected += block;
                writer.append(block);
            }
            written = wait(writer.finish());
            writer.append(QByteArray(100, 'x'));  // after the end: ignored
        }
        QVERIFY2(!written, qPrintable(written.value_or(QString())));  // no write error
        const QByteArray file = read_file(path);
        // An odd last byte is half a sample and never reaches the file.
        expected.truncate(expected.size() & ~qsizetype(1));
        QCOMPARE(file.size(), 44 + expected.size());
        QCOMPARE(le32(file, 40), quint32(expected.size()));
        QCOMPARE(le32(file, 4), quint32(36 + expected.size()));
        QCOMPARE(file.mid(44), expected);
    }

    void destroying_an_unfinished_writer_finishes_it()
    {
        const QString path = dir_.filePath("b.wav");
        {
            RecordingWriter writer(path);
            writer.append(QByteArray(64000, '\x01'));
        }
        const QByteArray file = read_file(path);
        QCOMPARE(file.size(), 44 + 64000);
        QCOMPARE(le32(file, 40), quint32(64000));
    }

    void discard_deletes_the_file()
    {
        const QString path = dir_.filePath("c.wav");
        RecordingWriter writer(path);
        writer.append(QByteArray(8192, '\x02'));
        writer.discard();
        QCOMPARE(wait(writer.finish()), Written());
        QVERIFY(!QFile::exists(path));
    }

    void unwritable_file_throws_the_system_error()
    {
        try {
            RecordingWriter writer(dir_.filePath("missing/d.wav"));
            QFAIL("no error");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromLocal8Bit(e.what()), QString::fromLocal8Bit(std::strerror(ENOENT)));
        }
    }

    // A full disk is reported once, as it happens; the writer still drains and the
    // header describes exactly the audio that reached the disk.
    void full_disk_is_reported_and_the_header_stays_valid()
    {
        TinyFileSystem tiny(dir_.filePath("tiny"));
        if (!tiny.mounted())
            QSKIP("a tiny file system needs mount rights");
        const QString path = dir_.filePath("tiny/e.wav");
        std::atomic<int> reports = 0;
        QString reported;
        Written written;
        {
            RecordingWriter writer(path, [&](const QString& error) {
                reported = error;
                ++reports;
            });
            for (int i = 0; i < 64; ++i)
                writer.append(QByteArray(4096, '\x03'));
            written = wait(writer.finish());
        }
        const QString no_space = QString::fromLocal8Bit(std::strerror(ENOSPC));
        QCOMPARE(reports.load(), 1);
        QCOMPARE(reported, no_space);
        QCOMPARE(written, Written(no_space));
        const QByteArray file = read_file(path);
        QVERIFY(file.size() > 44 && file.size() < 44 + 64 * 4096);
        QCOMPARE(le32(file, 40), quint32(file.size() - 44));
        QCOMPARE(le32(file, 4), quint32(file.size() - 8));
    }

private:
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(RecordingWriterTest)
#include "test_recording_writer.moc"
