#include "audio/pcm_pipe.h"

#include <QSignalSpy>
#include <QtTest>
#include <thread>

using namespace ambrel;

// The pipe between the sound server's thread and the recorder.
class PcmPipeTest : public QObject {
    Q_OBJECT
private slots:
    // Blocks appended on another thread arrive whole and in order, and a burst of
    // appends is told as few readyRead()s, each with something to read.
    void another_threads_blocks_arrive_in_order()
    {
        PcmPipe pipe;
        QByteArray read;
        int empty_notices = 0;
        connect(&pipe, &QIODevice::readyRead, this, [&] {
            const QByteArray block = pipe.readAll();
            empty_notices += block.isEmpty() ? 1 : 0;
            read += block;
        });
        QSignalSpy notices(&pipe, &QIODevice::readyRead);
        QByteArray sent;
        for (int i = 0; i < 2000; ++i)
            sent += QByteArray(1 + i % 37, char(i));
        std::thread writer([&] {
            for (int i = 0, at = 0; i < 2000; at += 1 + i % 37, ++i)
                pipe.append(sent.mid(at, 1 + i % 37));
        });
        writer.join();
        QTRY_COMPARE(read.size(), sent.size());
        QCOMPARE(read, sent);
        QCOMPARE(empty_notices, 0);
        QVERIFY2(notices.count() < 2000, qPrintable(QString::number(notices.count())));
        QCOMPARE(pipe.bytesAvailable(), 0);
    }

    // A pipe deleted with a notice still queued tells nobody.
    void a_deleted_pipe_posts_nothing()
    {
        auto* pipe = new PcmPipe;
        bool told = false;
        connect(pipe, &QIODevice::readyRead, this, [&] { told = true; });
        pipe->append("abcd");
        delete pipe;
        QTest::qWait(20);
        QVERIFY(!told);
    }
};

QTEST_GUILESS_MAIN(PcmPipeTest)
#include "test_pcm_pipe.moc"
