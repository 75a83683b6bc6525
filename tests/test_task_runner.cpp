/*
 * Exercises the way a background task's result takes back to the application's thread. submit()
 * and submit_reporting() return a WorkerSignals object whose started, finished and failed signals
 * tell the outcome, while run() and run_reporting() hand a typed value to on_done() or a message
 * to on_failed(). A Recorder notes the arrivals in order and the thread they came on. Receivers
 * are attached after the task was submitted, so the tests rest on delivery through the event loop,
 * which the QTRY macros and the waits keep turning.
 */
#include "utils/task_runner.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <memory>
#include <stdexcept>

using namespace ambrel;

namespace {

// Records the order in which one task's sig arrive and on which thread.
struct Recorder {
    QStringList events;
    QVariant value;
    QString error;
    bool all_on_gui_thread = true;

    // The lambdas have no context object, so each runs directly on the thread that emits; that is
    // what makes the thread check in note() telling. They hold a pointer to the recorder, which
    // must therefore outlive the task's signals.
    void attach(WorkerSignals* sig)
    {
        QObject::connect(sig, &WorkerSignals::started, [this] { note("started"); });
        QObject::connect(sig, &WorkerSignals::finished, [this](const QVariant& v) {
            value = v;
            note("finished");
        });
        QObject::connect(sig, &WorkerSignals::failed, [this](const QString& e) {
            error = e;
            note("failed");
        });
    }
    void note(const QString& event)
    {
        // &= keeps the flag false once a single event came on the wrong thread.
        all_on_gui_thread &= QThread::currentThread() == QCoreApplication::instance()->thread();
        events << event;
    }
    bool done() const { return events.contains("finished") || events.contains("failed"); }
};

}  // namespace

class TaskRunnerTest : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("returns nothing") << 0 << QStringList{"started", "finished"};
        QTest::newRow("returns a value") << 1 << QStringList{"started", "finished"};
        QTest::newRow("returns an empty optional") << 2 << QStringList{"started", "finished"};
        QTest::newRow("throws") << 3 << QStringList{"started", "failed"};
    }

    void outcomes()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, events);
        TaskRunner runner;
        Recorder recorder;
        WorkerSignals* sig = nullptr;
        switch (kind) {
        case 0: sig = runner.submit([] {}); break;
        case 1: sig = runner.submit([](int a, const QString& b) { return b + QString::number(a); }, 7, QString("x")); break;
        case 2: sig = runner.submit([]() -> std::optional<int> { return std::nullopt; }); break;
        case 3: sig = runner.submit([]() -> int { throw std::runtime_error("disk on fire"); }); break;
        }
        // Connecting only now loses nothing as long as the signals wait for the event loop, which
        // has not run since the task was submitted.
        recorder.attach(sig);
        QTRY_VERIFY(recorder.done());
        QTest::qWait(20);  // nothing may follow the final signal
        QCOMPARE(recorder.events, events);
        QVERIFY(recorder.all_on_gui_thread);
        if (kind == 1)
            QCOMPARE(recorder.value.toString(), QString("x7"));
        // No result and an empty optional both arrive as an invalid QVariant, so a receiver cannot
        // tell them apart.
        if (kind == 0 || kind == 2)
            QVERIFY(!recorder.value.isValid());
        if (kind == 3)
            QCOMPARE(recorder.error, QString("disk on fire"));
    }

    void a_task_posts_its_own_reports_before_its_outcome()
    {
        TaskRunner runner;
        Recorder recorder;
        WorkerSignals* sig = runner.submit_reporting([&recorder](WorkerSignals* out) {
            // step is captured by value, since a posted call may run after the loop has moved on;
            // recorder is captured by reference and outlives the calls.
            for (int step = 1; step <= 3; ++step)
                out->post([&recorder, step] { recorder.note(QStringLiteral("step %1").arg(step)); });
            return 42;
        });
        recorder.attach(sig);
        QTRY_VERIFY(recorder.done());
        QCOMPARE(recorder.events, (QStringList{"started", "step 1", "step 2", "step 3", "finished"}));
        QCOMPARE(recorder.value.toInt(), 42);
        QVERIFY(recorder.all_on_gui_thread);
    }

    void a_task_that_ends_before_receivers_connect_still_reaches_them()
    {
        TaskRunner runner;
        Recorder recorder;
        WorkerSignals* sig = runner.submit([] { return 42; });
        // The task is certainly over before anyone listens.
        QThreadPool::globalInstance()->waitForDone();
        recorder.attach(sig);
        QTRY_VERIFY(recorder.done());
        QCOMPARE(recorder.events, (QStringList{"started", "finished"}));
        QCOMPARE(recorder.value.toInt(), 42);
    }

    void signals_object_is_released_after_its_outcome()
    {
        TaskRunner runner;
        // QPointer turns null when the object is destroyed, so the release can be seen without
        // touching freed memory.
        QPointer<WorkerSignals> sig = runner.submit([] {});
        QSignalSpy finished(sig.data(), &WorkerSignals::finished);
        QVERIFY(finished.wait());
        QTRY_VERIFY(sig.isNull());
    }

    void many_tasks_each_report_once()
    {
        TaskRunner runner;
        constexpr int kTasks = 50;
        int finished = 0;
        for (int i = 0; i < kTasks; ++i) {
            auto* sig = runner.submit([i] { return i * 2; });
            // With this as the context the lambda runs on the test's own thread, so the plain
            // counter needs no lock.
            connect(sig, &WorkerSignals::finished, this, [&finished](const QVariant&) { ++finished; });
        }
        QTRY_COMPARE(finished, kTasks);
    }

    // A typed task hands its value over as itself: a type QVariant cannot hold
    // (move-only) arrives whole, after the task's own reports.
    void a_typed_task_delivers_its_value_or_its_error()
    {
        TaskRunner runner;
        std::unique_ptr<int> got;
        QStringList order;
        runner
            .run_reporting([](WorkerSignals* out) {
                out->post([] {});
                return std::make_unique<int>(7);
            })
            .on_done(this, [&](std::unique_ptr<int> value) {
                order << "done";
                got = std::move(value);
            });
        QTRY_VERIFY(got);
        QCOMPARE(*got, 7);

        bool ran = false;
        runner.run([] {}).on_done(this, [&] { ran = true; });
        QTRY_VERIFY(ran);

        QString failure;
        // Both handlers hang on one task: the exception's text must reach on_failed() while
        // on_done() stays silent.
        runner.run([]() -> int { throw std::runtime_error("no value"); })
            .on_done(this, [](int) { QFAIL("a failed task delivered a value"); })
            .on_failed(this, [&](const QString& message) { failure = message; });
        QTRY_COMPARE(failure, QStringLiteral("no value"));
        QCOMPARE(order, QStringList{"done"});
    }
};

// No widget is used, so a core application is enough; its thread is the one note() compares with.
QTEST_GUILESS_MAIN(TaskRunnerTest)
#include "test_task_runner.moc"
