/*
 * Exercises the claim, hand-over and listening behaviour of a single-instance application inside
 * one test process. The test thread plays the running window, and a helper thread with its own
 * SingleInstance plays a start that comes later. The lock file decides who runs and also carries
 * the path of the socket, over which file names or a dictation toggle travel to the window and
 * come out as signals. Those signals need the test thread's event loop, so most checks spin it,
 * while a few block it deliberately to show what happens without it. The remaining tests cover
 * malformed clients, exhausted descriptors and the ownership and mode of folders and files.
 */
#include "app/hand_over_message.h"
#include "app/hand_over_server.h"
#include "app/instance_lock.h"
#include "app/private_folder.h"
#include "app/single_instance.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using ambrel::InstanceLock;
using ambrel::SingleInstance;

namespace {

// A later start, run on its own thread as it would be in its own process: its
// handover blocks until the running instance's listener answers.
struct LaterStart {
    using Claiming = std::function<ambrel::Outcome<SingleInstance::Claim>(SingleInstance&)>;

    // Read only once `answered` says so, or after the thread is joined.
    std::optional<ambrel::Outcome<SingleInstance::Claim>> result;
    // Set after `result` is written, so a thread that reads true here also sees the finished
    // result.
    std::atomic_bool answered{false};
    // Declared last because members are initialised in declaration order: the thread starts
    // running during construction and writes to `result` and `answered`, which must exist by then.
    std::thread thread;

    LaterStart(const QString& lock, const QString& socket, Claiming claiming)
        : thread([this, lock, socket, claiming] {
              // Built inside the thread, so this instance belongs to it and is destroyed before
              // the thread ends. Once the thread is joined, no lock or socket of the later start
              // remains.
              SingleInstance instance(lock, socket);
              result = claiming(instance);
              answered.store(true);
          })
    {
    }
    // Convenience form for handing over files. The captures are copies, so the caller's list may
    // be a temporary that is gone before the thread gets to it.
    LaterStart(const QString& lock, const QString& socket, const QStringList& files, int timeout_ms = 5000)
        : LaterStart(lock, socket, [files, timeout_ms](SingleInstance& instance) { return instance.claim(files, timeout_ms); })
    {
    }
    // A failed QVERIFY returns from the test early, perhaps before finish(). Destroying a thread
    // that is still joinable would terminate the whole process, so it is joined here.
    ~LaterStart()
    {
        if (thread.joinable())
            thread.join();
    }
    // Spins the caller's event loop until the later start has its answer.
    bool finish()
    {
        // The 10 s limit leaves room for the default 5 s hand-over timeout. If it runs out, the
        // join below still waits for the claim to return, and false tells the test that the answer
        // came too late.
        const bool done = QTest::qWaitFor([this] { return answered.load(); }, 10000);
        thread.join();
        return done;
    }
};

// Joins the lists of the recorded signals in order of arrival. A signal with an empty list adds
// nothing to the result, so tests that care about such signals compare the spy's size as well.
QStringList all_received(const QSignalSpy& spy)
{
    QStringList files;
    for (const QList<QVariant>& call : spy)
        files += call.at(0).toStringList();
    return files;
}

bool is_root()
{
    return ::getuid() == 0;
}

}  // namespace

// Qt Test calls init() and cleanup() around each test function, and around each row of one that
// has a matching `_data` slot, so no lock or socket is carried over from one case to the next.
class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // emplace() also destroys a folder that is still there because the previous cleanup()
        // stopped at a failed check.
        dir_.emplace();
        lock_ = dir_->filePath("instance.lock");
        socket_ = dir_->filePath("socket");
    }
    void cleanup()
    {
        // Every instance of a test is gone: nothing holds the lock any more.
        {
            // Taking the lock fails here if a test let an instance outlive it. The inner block
            // releases the lock again before the folder that contains it is deleted.
            InstanceLock lock(lock_);
            const auto taken = lock.take();
            QVERIFY(taken && *taken == InstanceLock::Taken::Ours);
        }
        dir_.reset();
    }

    void a_later_start_hands_its_files_to_the_running_instance_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::newRow("files") << QStringList{"/home/u/talk one.mp3", "/home/u/ümlaut.wav"};
        QTest::newRow("no file: show the window") << QStringList{};
        QStringList many;
        for (int i = 0; i < 1234; ++i)
            many << QString("/home/u/take %1.wav").arg(i);
        // This row relies on MAX_FILES being below 1234; otherwise the list would fit in a single
        // batch and splitting would go untested.
        QTest::newRow("more than one batch") << many;
    }
    void a_later_start_hands_its_files_to_the_running_instance()
    {
        QFETCH(QStringList, files);
        SingleInstance running(lock_, socket_);
        // The first claim finds the lock free and becomes the running instance. Its own file is
        // not expected through the signal: if it turned up there later, the final comparison of
        // the lists would fail.
        const auto claim = running.claim({"/ignored.wav"});
        QVERIFY(claim);
        QCOMPARE(*claim, SingleInstance::Claim::Running);
        QSignalSpy received(&running, &SingleInstance::files_received);

        // Nothing listens at the path "unused". The start can succeed only by reading the socket's
        // path from the lock file, not by relying on its own argument.
        LaterStart later(lock_, dir_->filePath("unused"), files);
        QVERIFY(later.finish());
        QVERIFY2(*later.result, qPrintable(later.result->error()));
        QCOMPARE(later.result->value(), SingleInstance::Claim::HandedOver);
        // Rounds up, with at least one batch. If MAX_FILES were 500, 1234 files would give (1234 +
        // 499) / 500 = 3, two files 1, and no file 0, raised to 1 because an empty start still has
        // to send its request to show the window.
        const int batches = std::max<int>(1, (files.size() + ambrel::hand_over::MAX_FILES - 1) / ambrel::hand_over::MAX_FILES);
        QTRY_COMPARE(received.size(), batches);
        for (const QList<QVariant>& batch : received)
            QVERIFY(batch.at(0).toStringList().size() <= ambrel::hand_over::MAX_FILES);
        // Equality without sorting: batches must arrive in the order sent, with the order inside
        // them kept.
        QCOMPARE(all_received(received), files);
    }

    void several_later_starts_each_arrive()
    {
        SingleInstance running(lock_, socket_);
        QVERIFY(running.claim({}));
        QSignalSpy received(&running, &SingleInstance::files_received);
        // Both starts are under way before either is waited for, so their connections may overlap.
        LaterStart first(lock_, socket_, {"/a.wav"});
        LaterStart second(lock_, socket_, {"/b.wav"});
        QVERIFY(first.finish());
        QVERIFY(second.finish());
        QVERIFY(*first.result && *second.result);
        QTRY_COMPARE(received.size(), 2);
        QStringList all = all_received(received);
        // Which of the two threads is served first is up to the scheduler, so the order of arrival
        // is not part of the check.
        all.sort();
        QCOMPARE(all, (QStringList{"/a.wav", "/b.wav"}));
    }

    // `ambrel --toggle-dictation` reaches the running window as a request of its
    // own, which does not bring the window up over the one that has the focus.
    void a_later_start_toggles_the_running_instances_dictation()
    {
        SingleInstance running(lock_, socket_);
        QCOMPARE(*running.claim({}), SingleInstance::Claim::Running);
        QSignalSpy files(&running, &SingleInstance::files_received);
        QSignalSpy toggled(&running, &SingleInstance::dictation_toggled);
        // Counting after each press shows that the second one produces its own signal instead of
        // being merged with the first.
        for (int press = 1; press <= 2; ++press) {
            LaterStart later(lock_, socket_, [](SingleInstance& instance) { return instance.claim_for_dictation(); });
            QVERIFY(later.finish());
            QVERIFY2(*later.result, qPrintable(later.result->error()));
            QCOMPARE(later.result->value(), SingleInstance::Claim::HandedOver);
            QTRY_COMPARE(toggled.size(), press);
        }
        LaterStart with_files(lock_, socket_, {"/a.wav"});
        QVERIFY(with_files.finish());
        // Exactly one files signal, the one from this last start, also shows that the two toggles
        // did not pass as starts without files, which would have emitted an empty list.
        QTRY_COMPARE(files.size(), 1);
        QCOMPARE(toggled.size(), 2);
        QCOMPARE(all_received(files), QStringList{"/a.wav"});
    }

    // With no window running, the toggling start is the window (and dictates).
    void a_toggling_start_without_a_running_window_runs_itself()
    {
        SingleInstance first(lock_, socket_);
        // With the lock free, this ends as Running just like claim(). The instance listens too, as
        // the later toggle reaching it shows.
        const auto claim = first.claim_for_dictation();
        QVERIFY2(claim, qPrintable(claim.error()));
        QCOMPARE(*claim, SingleInstance::Claim::Running);
        QSignalSpy toggled(&first, &SingleInstance::dictation_toggled);
        LaterStart later(lock_, socket_, [](SingleInstance& instance) { return instance.claim_for_dictation(); });
        QVERIFY(later.finish());
        QVERIFY(*later.result);
        QTRY_COMPARE(toggled.size(), 1);
    }

    // A start with another runtime folder (another session's environment) still
    // finds the window that holds the history instead of opening a second one.
    void a_later_start_with_another_socket_folder_reaches_the_running_window()
    {
        SingleInstance running(lock_, socket_);
        QCOMPARE(*running.claim({}), SingleInstance::Claim::Running);
        QSignalSpy received(&running, &SingleInstance::files_received);
        // No server listens in this folder, so HandedOver proves that the address came from the
        // shared lock file.
        QTemporaryDir other_runtime;
        LaterStart later(lock_, other_runtime.filePath("socket"), {"/a.wav"});
        QVERIFY(later.finish());
        QVERIFY2(*later.result, qPrintable(later.result->error()));
        QCOMPARE(later.result->value(), SingleInstance::Claim::HandedOver);
        QTRY_COMPARE(received.size(), 1);
    }

    // What a crash, another host or another program leaves behind does not keep
    // the next start from running: only a live holder of the lock counts.
    void leftovers_do_not_keep_the_next_start_from_running_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("a socket of a process that is gone") << (socket_ + "\n").toUtf8();
        QTest::newRow("another program's lock format") << QByteArray("99999\nambrel\nother-host\n");
    }
    void leftovers_do_not_keep_the_next_start_from_running()
    {
        QFETCH(QByteArray, content);
        QFile lock(lock_);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(content);
        lock.close();
        // A plain file sits where the listener has to bind. bind() on a Unix socket path fails if
        // the name already exists, so the claim has to clear it away first.
        QFile socket_file(socket_);
        QVERIFY(socket_file.open(QIODevice::WriteOnly));
        socket_file.close();

        SingleInstance running(lock_, socket_);
        const auto claim = running.claim({});
        QVERIFY2(claim, qPrintable(claim.error()));
        QCOMPARE(*claim, SingleInstance::Claim::Running);
        QSignalSpy received(&running, &SingleInstance::files_received);
        // Reaching the window shows that the leftover content of the lock file was replaced by an
        // address that works.
        LaterStart later(lock_, socket_, {"/a.wav"});
        QVERIFY(later.finish());
        QVERIFY(*later.result);
        QTRY_COMPARE(received.size(), 1);
    }

    void a_running_instance_that_does_not_answer_fails_the_start()
    {
        // Holds the lock like a running instance that never listens (hung, say).
        InstanceLock held(lock_);
        // The lock has to conflict between two objects in the same process for these tests to mean
        // anything. Classic fcntl() record locks belong to the process and would let the second
        // taker succeed.
        QCOMPARE(*held.take(), InstanceLock::Taken::Ours);
        QElapsedTimer timer;
        timer.start();
        const auto claim = SingleInstance(lock_, socket_).claim({"/a.wav"}, 300);
        QVERIFY(!claim);
        QCOMPARE(claim.error(), QString("Ambrel is already running but does not answer."));
        // The claim must use up its 300 ms waiting for an answer or for the lock, not fail at the
        // first try. The bound is 250 to allow for timer inaccuracy.
        QVERIFY(timer.elapsed() >= 250);
    }

    // A window busy starting (a large history, say) still answers at once; the
    // files wait for its event loop.
    void a_busy_window_answers_at_once()
    {
        SingleInstance running(lock_, socket_);
        QVERIFY(running.claim({}));
        QSignalSpy received(&running, &SingleInstance::files_received);
        // Joined directly below instead of through finish(), which would run this thread's event
        // loop. The answer therefore has to come from the listener's own thread, within 1000 ms.
        LaterStart later(lock_, socket_, {"/a.wav"}, 1000);
        // This thread, the window's, takes no events meanwhile.
        later.thread.join();
        QVERIFY2(*later.result, qPrintable(later.result->error()));
        // Nothing has been delivered yet although the start was told its files were accepted; the
        // next line spins the event loop and lets the waiting signal through.
        QCOMPARE(received.size(), 0);
        QTRY_COMPARE(received.size(), 1);
    }

    // A window that is quitting takes no more files: a later start is never told
    // they were taken by a window going away; it waits for the lock, or says so.
    void a_quitting_window_takes_no_files()
    {
        SingleInstance running(lock_, socket_);
        QVERIFY(running.claim({}));
        QSignalSpy received(&running, &SingleInstance::files_received);
        // Removes the socket but keeps the lock, so the later start can neither connect nor become
        // the running instance, and gives up after its 500 ms.
        running.stop_listening();
        QVERIFY(!QFile::exists(socket_));
        LaterStart later(lock_, socket_, {"/a.wav"}, 500);
        later.thread.join();
        QVERIFY(!*later.result);
        QCOMPARE(later.result->error(), QString("Ambrel is already running but does not answer."));
        // Delivers anything still queued for this thread; without it, a count of zero would prove
        // nothing.
        QCoreApplication::processEvents();
        QCOMPARE(received.size(), 0);
    }

    void the_next_start_runs_once_the_running_instance_has_ended()
    {
        {
            // The inner block ends this instance, and with it its hold on the lock, before the
            // second one claims.
            SingleInstance first(lock_, socket_);
            QCOMPARE(*first.claim({}), SingleInstance::Claim::Running);
        }
        SingleInstance second(lock_, socket_);
        QCOMPARE(*second.claim({}), SingleInstance::Claim::Running);
    }

    void a_start_waiting_on_a_window_that_quits_runs_itself()
    {
        // Held through a pointer so that the lock can be released in the middle of the test, while
        // the other thread is inside claim().
        auto held = std::make_unique<InstanceLock>(lock_);
        QCOMPARE(*held->take(), InstanceLock::Taken::Ours);
        std::optional<ambrel::Outcome<SingleInstance::Claim>> result;
        SingleInstance waiting(lock_, socket_);
        std::thread start([&] { result = waiting.claim({"/a.wav"}, 5000); });
        // Gives the claim time to meet the held lock. The release then falls well within its 5000
        // ms, so it should end as Running instead of timing out.
        QTest::qWait(200);
        held.reset();
        start.join();
        QVERIFY(result && *result);
        QCOMPARE(result->value(), SingleInstance::Claim::Running);
    }

    void garbage_on_the_socket_is_dropped_and_later_starts_still_arrive_data()
    {
        // A message is a four-byte header followed by the file names, each closed by a zero byte.
        // The header's low bytes hold the length of the names in big-endian order, and its top
        // byte holds flags, of which 01 is the toggle.
        QTest::addColumn<QByteArray>("garbage");
        QTest::newRow("a length far too large") << QByteArray::fromHex("ffffffff") + QByteArray(64, 'x');
        QTest::newRow("a file without its end") << QByteArray::fromHex("00000003") + "abc";
        QByteArray names;
        // Runs to MAX_FILES inclusive, giving one name too many. Each name is empty, a lone zero
        // byte, so the payload stays small and its length is correct: the count is what must be
        // rejected.
        for (int i = 0; i <= ambrel::hand_over::MAX_FILES; ++i)
            names += QByteArray(1, '\0');
        QByteArray header(4, '\0');
        qToBigEndian<quint32>(names.size(), header.data());
        QTest::newRow("too many names") << header + names;
        QTest::newRow("an unknown flag") << QByteArray::fromHex("02000000");
        // The length 7 is that of "/a.wav" plus its closing zero byte. It is passed explicitly
        // because QByteArray would otherwise stop at the zero. The message is well formed except
        // that a toggle may not carry files.
        QTest::newRow("a toggle with a file") << QByteArray::fromHex("01000007") + QByteArray("/a.wav\0", 7);
        QTest::newRow("a toggle and an unknown flag") << QByteArray::fromHex("03000000");
    }
    void garbage_on_the_socket_is_dropped_and_later_starts_still_arrive()
    {
        QFETCH(QByteArray, garbage);
        SingleInstance running(lock_, socket_);
        QVERIFY(running.claim({}));
        QSignalSpy received(&running, &SingleInstance::files_received);
        QSignalSpy toggled(&running, &SingleInstance::dictation_toggled);
        QLocalSocket stray;
        stray.connectToServer(socket_);
        QVERIFY(stray.waitForConnected(5000));
        stray.write(garbage);
        QVERIFY(stray.waitForBytesWritten(5000));
        // The listener has to hang up by itself; the stray client never closes its side.
        QTRY_COMPARE(stray.state(), QLocalSocket::UnconnectedState);

        LaterStart later(lock_, socket_, {"/a.wav"});
        QVERIFY(later.finish());
        QVERIFY(*later.result);
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.at(0).at(0).toStringList(), QStringList{"/a.wav"});
        // Rows with the toggle flag set must be rejected as a whole, without acting on the part
        // that is valid.
        QCOMPARE(toggled.size(), 0);
    }

    // Clients that connect and say nothing are dropped, and never so many are
    // kept that a later start is shut out.
    void silent_clients_are_dropped()
    {
        SingleInstance running(lock_, socket_);
        QVERIFY(running.claim({}));
        QSignalSpy received(&running, &SingleInstance::files_received);
        std::vector<std::unique_ptr<QLocalSocket>> silent;
        // Four connections more than the server keeps, so the limit is passed before the real
        // start tries to get in.
        for (int i = 0; i < ambrel::HandOverServer::MAX_CLIENTS + 4; ++i) {
            silent.push_back(std::make_unique<QLocalSocket>());
            silent.back()->connectToServer(socket_);
            QVERIFY(silent.back()->waitForConnected(5000));
        }
        LaterStart later(lock_, socket_, {"/a.wav"});
        QVERIFY(later.finish());
        QVERIFY(*later.result);
        QTRY_COMPARE(received.size(), 1);
        // The clients still connected must be dropped for their silence. The extra 3000 ms is
        // slack on top of the idle limit.
        for (const auto& client : silent)
            QTRY_COMPARE_WITH_TIMEOUT(client->state(), QLocalSocket::UnconnectedState,
                                      ambrel::HandOverServer::IDLE_CLIENT_MS + 3000);
    }

    // Out of descriptors, accept() fails; the listener keeps going and takes the
    // waiting start once descriptors are free again.
    void a_failed_accept_does_not_stop_the_listener()
    {
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizers' own checks open descriptors (a pipe to probe memory) and
        // report false faults when there are none left.
        QSKIP("Runs without the sanitizers.");
#endif
        SingleInstance running(lock_, socket_);
        QVERIFY(running.claim({}));
        QSignalSpy received(&running, &SingleInstance::files_received);
        // The listener's thread makes its event loop's descriptors as it starts:
        // it must be up before they run out.
        {
            LaterStart first(lock_, socket_, {"/first.wav"});
            QVERIFY(first.finish());
            QVERIFY(*first.result);
        }
        QTRY_COMPARE(received.size(), 1);

        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit low = saved;
        // Keeps the filling loop below short: a soft limit of 1024 becomes 512, while one of 256
        // stays as it is.
        low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 512);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
        // Opened while descriptors are still available, since connect() and write() on it need no
        // new one later.
        const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(client >= 0);
        std::vector<int> fillers;
        // Duplicates the client socket until the process limit makes fcntl() fail. The copies
        // share one connection, so the server would not see it close until they are closed as
        // well.
        for (int fd; (fd = ::fcntl(client, F_DUPFD_CLOEXEC, 0)) >= 0;)
            fillers.push_back(fd);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, QFile::encodeName(socket_).constData());
        // The kernel completes a Unix connect once it is queued on the listening socket, before
        // accept(), and the message waits in the socket's buffer. The outcomes are stored and
        // checked after the limit is restored, because a failed QVERIFY would return at once and
        // leave it lowered.
        const bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        const QByteArray message = ambrel::hand_over::encode({"/a.wav"}).first();
        const bool written = connected && ::write(client, message.constData(), message.size()) == message.size();
        // Long enough for the listener to meet the failure, more than once.
        QTest::qWait(3 * ambrel::HandOverServer::ACCEPT_RETRY_MS);
        for (int fd : fillers)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved);
        QVERIFY(connected && written);

        // Waits without running Qt events, so the answer has to come from the listener's thread
        // after it has retried accept().
        pollfd waiting{client, POLLIN, 0};
        QVERIFY(::poll(&waiting, 1, 5000) == 1);
        char answer = 0;
        QCOMPARE(::read(client, &answer, 1), 1);
        QCOMPARE(answer, ambrel::hand_over::ACCEPTED);
        ::close(client);
        // Two in total: "/first.wav" from the warm-up start and this one.
        QTRY_COMPARE(received.size(), 2);
    }

    void the_socket_path_is_per_data_folder()
    {
        // A trailing slash must not change the path, or two starts on the same data folder would
        // use different sockets. The third folder has the same last component, so the whole path
        // has to count, not just the folder's name.
        const QString a = SingleInstance::socket_path("/run/user/1000", "/home/u/.local/share/Ambrel");
        QCOMPARE(SingleInstance::socket_path("/run/user/1000", "/home/u/.local/share/Ambrel/"), a);
        QVERIFY(SingleInstance::socket_path("/run/user/1000", "/tmp/other/Ambrel") != a);
        QVERIFY(a.startsWith("/run/user/1000/"));
        QCOMPARE(SingleInstance::lock_path("/home/u/.local/share/Ambrel"),
                 QString("/home/u/.local/share/Ambrel/instance.lock"));
    }

    // The socket's folder is one no other user can enter or plant files in.
    void the_socket_folder_is_private_data()
    {
        QTest::addColumn<QString>("runtime");  // how the runtime folder is set up
        // False means falling back to the "run" folder under the cache.
        QTest::addColumn<bool>("uses_runtime");
        QTest::newRow("private runtime folder") << "private" << true;
        QTest::newRow("unset") << "unset" << false;
        QTest::newRow("missing") << "missing" << false;
        QTest::newRow("open to others") << "open" << false;
        QTest::newRow("a link to a private folder") << "link" << false;
        QTest::newRow("another user's") << "foreign" << false;
    }
    void the_socket_folder_is_private()
    {
        QFETCH(QString, runtime);
        QFETCH(bool, uses_runtime);
        if (runtime == "foreign" && !is_root())
            QSKIP("Making a folder of another user's needs root.");
        const QString folder = dir_->filePath("runtime");
        const QString cache = dir_->filePath("cache");
        QVERIFY(QDir().mkpath(cache));
        if (runtime == "private" || runtime == "open" || runtime == "foreign") {
            QVERIFY(QDir().mkpath(folder));
            // Set explicitly because the mode that mkpath() gives depends on the umask.
            QCOMPARE(::chmod(QFile::encodeName(folder), runtime == "open" ? 0777 : 0700), 0);
            if (runtime == "foreign")
                QCOMPARE(::chown(QFile::encodeName(folder), 65534, 65534), 0);
        } else if (runtime == "link") {
            // The target is private in itself, so a refusal here shows that the link is judged and
            // not the folder it leads to.
            QVERIFY(QDir().mkpath(dir_->filePath("real")));
            QCOMPARE(::chmod(QFile::encodeName(dir_->filePath("real")), 0700), 0);
            QVERIFY(QFile::link(dir_->filePath("real"), folder));
        }
        const auto chosen = ambrel::private_folder(runtime == "unset" ? QString() : folder, cache);
        QVERIFY2(chosen, qPrintable(chosen.error()));
        QCOMPARE(*chosen, uses_runtime ? folder : cache + "/run");
        // Checked for the fallback too: it must be created with a private mode, not merely chosen.
        QVERIFY(ambrel::is_private_folder(*chosen));
    }

    void the_own_socket_folder_is_made_private_or_refused()
    {
        const QString cache = dir_->filePath("cache");
        QVERIFY(QDir().mkpath(cache + "/run"));
        // Our own folder, but readable by others. private_folder() is expected to tighten its mode
        // and succeed, where a runtime folder open to others is passed over.
        QCOMPARE(::chmod(QFile::encodeName(cache + "/run"), 0755), 0);
        QVERIFY(ambrel::private_folder({}, cache));
        QVERIFY(ambrel::is_private_folder(cache + "/run"));

        // A link in its place may lead anywhere.
        const QString linked = dir_->filePath("linked");
        QVERIFY(QDir().mkpath(linked));
        QVERIFY(QDir().mkpath(dir_->filePath("elsewhere")));
        QVERIFY(QFile::link(dir_->filePath("elsewhere"), linked + "/run"));
        // With no runtime folder and a link in place of the fallback, there is nowhere left to go,
        // so the call fails with an error instead of following the link.
        const auto refused = ambrel::private_folder({}, linked);
        QVERIFY(!refused);
        QCOMPARE(refused.error(), QString("The folder %1/run is not private to this user.").arg(linked));
    }

    // Another user's lock or socket is never trusted: not a lock to honour, not a
    // place to send the names of the user's files.
    void another_users_lock_or_socket_is_refused()
    {
        if (!is_root())
            QSKIP("Files of another user need root to make.");
        QFile lock(lock_);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.close();
        QCOMPARE(::chown(QFile::encodeName(lock_), 65534, 65534), 0);
        const auto refused = SingleInstance(lock_, socket_).claim({"/diary.wav"});
        QVERIFY(!refused);
        QCOMPARE(refused.error(), QString("The lock file %1 belongs to another user.").arg(lock_));
        // Clears the way for the second half, in which the lock is our own and the socket is the
        // foreign part.
        QVERIFY(QFile::remove(lock_));

        InstanceLock held(lock_);
        QCOMPARE(*held.take(), InstanceLock::Taken::Ours);
        const QString squatter = dir_->filePath("squatter");
        // A real listener, so that a connection would succeed: the claim has to fail on the
        // ownership of the socket and not because nobody answers.
        const auto server = ambrel::HandOverServer::listen(squatter);
        QVERIFY(server);
        std::unique_ptr<ambrel::HandOverServer> squatting(*server);
        // Possible only after listen(), which creates the socket file.
        QCOMPARE(::chown(QFile::encodeName(squatter), 65534, 65534), 0);
        // Writes the path into the held lock, which is where the claim looks for the running
        // instance; the `socket_` it is given plays no part.
        QVERIFY(held.publish(squatter));
        const auto not_sent = SingleInstance(lock_, socket_).claim({"/diary.wav"}, 500);
        QVERIFY(!not_sent);
        QCOMPARE(not_sent.error(), QString("The socket %1 belongs to another user.").arg(squatter));
    }

private:
    // Optional so that init() can create a new folder and cleanup() can delete it, while the test
    // object itself lives through the whole run.
    std::optional<QTemporaryDir> dir_;
    QString lock_;
    QString socket_;
};

// Provides a QCoreApplication, which the event loop and local sockets need, without requiring a
// display.
QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "test_single_instance.moc"
