#include "app/single_instance.h"

#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>
#include <thread>

using ambrel::SingleInstance;

namespace {

// A later start, run on its own thread as it would be in its own process: its
// handover blocks until the running instance's event loop answers.
struct LaterStart {
    std::optional<ambrel::Outcome<SingleInstance::Claim>> result;
    std::thread thread;

    LaterStart(const QString& path, const QStringList& files, int timeout_ms = 5000)
        : thread([this, path, files, timeout_ms] { result = SingleInstance(path).claim(files, timeout_ms); })
    {
    }
    ~LaterStart()
    {
        if (thread.joinable())
            thread.join();
    }
    // Spins the caller's event loop until the later start has its answer.
    bool finish()
    {
        const bool done = QTest::qWaitFor([this] { return result.has_value(); }, 10000);
        thread.join();
        return done;
    }
};

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        dir_.emplace();
        path_ = dir_->filePath("instance");
    }
    void cleanup()
    {
        // Every instance of a test is gone: nothing holds the lock any more.
        {
            QLockFile lock(path_ + ".lock");
            QVERIFY(lock.tryLock(0));
        }
        dir_.reset();
    }

    void a_later_start_hands_its_files_to_the_running_instance_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::newRow("files") << QStringList{"/home/u/talk one.mp3", "/home/u/ümlaut.wav"};
        QTest::newRow("no file: show the window") << QStringList{};
    }
    void a_later_start_hands_its_files_to_the_running_instance()
    {
        QFETCH(QStringList, files);
        SingleInstance running(path_);
        const auto claim = running.claim({"/ignored.wav"});
        QVERIFY(claim);
        QCOMPARE(*claim, SingleInstance::Claim::Running);
        QSignalSpy received(&running, &SingleInstance::files_received);

        LaterStart later(path_, files);
        QVERIFY(later.finish());
        QVERIFY2(*later.result, qPrintable(later.result->error()));
        QCOMPARE(later.result->value(), SingleInstance::Claim::HandedOver);
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.at(0).at(0).toStringList(), files);
    }

    void several_later_starts_each_arrive()
    {
        SingleInstance running(path_);
        QVERIFY(running.claim({}));
        QSignalSpy received(&running, &SingleInstance::files_received);
        LaterStart first(path_, {"/a.wav"});
        LaterStart second(path_, {"/b.wav"});
        QVERIFY(first.finish());
        QVERIFY(second.finish());
        QVERIFY(*first.result && *second.result);
        QTRY_COMPARE(received.size(), 2);
        QStringList all = received.at(0).at(0).toStringList() + received.at(1).at(0).toStringList();
        all.sort();
        QCOMPARE(all, (QStringList{"/a.wav", "/b.wav"}));
    }

    // What a crash leaves behind does not keep the next start from running.
    void leftovers_of_a_crashed_instance_are_taken_over()
    {
        QProcess gone;
        gone.start("true", {});
        QVERIFY(gone.waitForStarted());
        const qint64 pid = gone.processId();
        QVERIFY(gone.waitForFinished());
        QFile lock(path_ + ".lock");
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(pid) + "\nambrel\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();
        QFile socket_file(path_);
        QVERIFY(socket_file.open(QIODevice::WriteOnly));
        socket_file.close();

        SingleInstance running(path_);
        const auto claim = running.claim({});
        QVERIFY(claim);
        QCOMPARE(*claim, SingleInstance::Claim::Running);
        QSignalSpy received(&running, &SingleInstance::files_received);
        LaterStart later(path_, {"/a.wav"});
        QVERIFY(later.finish());
        QVERIFY(*later.result);
        QTRY_COMPARE(received.size(), 1);
    }

    void a_running_instance_that_does_not_answer_fails_the_start()
    {
        // Holds the lock like a running instance that never listens (hung, say).
        QLockFile held(path_ + ".lock");
        QVERIFY(held.tryLock(0));
        QElapsedTimer timer;
        timer.start();
        const auto claim = SingleInstance(path_).claim({"/a.wav"}, 300);
        QVERIFY(!claim);
        QCOMPARE(claim.error(), QString("Ambrel is already running but does not answer."));
        QVERIFY(timer.elapsed() >= 250);
        held.unlock();
    }

    void the_next_start_runs_once_the_running_instance_has_ended()
    {
        {
            SingleInstance first(path_);
            QCOMPARE(*first.claim({}), SingleInstance::Claim::Running);
        }
        SingleInstance second(path_);
        QCOMPARE(*second.claim({}), SingleInstance::Claim::Running);
    }

    void garbage_on_the_socket_is_dropped_and_later_starts_still_arrive_data()
    {
        QTest::addColumn<QByteArray>("garbage");
        QTest::newRow("a length far too large") << QByteArray::fromHex("ffffffff") + QByteArray(64, 'x');
        QTest::newRow("a file without its end") << QByteArray::fromHex("00000003") + "abc";
    }
    void garbage_on_the_socket_is_dropped_and_later_starts_still_arrive()
    {
        QFETCH(QByteArray, garbage);
        SingleInstance running(path_);
        QVERIFY(running.claim({}));
        QSignalSpy received(&running, &SingleInstance::files_received);
        QLocalSocket stray;
        stray.connectToServer(path_);
        QVERIFY(stray.waitForConnected(5000));
        stray.write(garbage);
        QVERIFY(stray.waitForBytesWritten(5000));
        QTRY_COMPARE(stray.state(), QLocalSocket::UnconnectedState);

        LaterStart later(path_, {"/a.wav"});
        QVERIFY(later.finish());
        QVERIFY(*later.result);
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.at(0).at(0).toStringList(), QStringList{"/a.wav"});
    }

    void the_default_path_is_per_data_folder()
    {
        const QString a = SingleInstance::default_path("/home/u/.local/share/Ambrel");
        QCOMPARE(SingleInstance::default_path("/home/u/.local/share/Ambrel/"), a);
        QVERIFY(SingleInstance::default_path("/tmp/other/Ambrel") != a);
        // A Unix socket path has room for about 100 bytes.
        QVERIFY(a.toLocal8Bit().size() < 100);
    }

private:
    std::optional<QTemporaryDir> dir_;
    QString path_;
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "test_single_instance.moc"
