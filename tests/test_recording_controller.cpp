/*
 * Drives the record button's press, long press, release and click handling without a window, and
 * checks what each gesture does to a recording or a transcription job. A fixture wires the
 * controller, the job queue and the message sink to one application context with a scripted
 * microphone, and logs each message and hold signal in order. Tests first bring the fixture into a
 * busy state, then call the controller's slots in the order a button would, and settle background
 * work before they count stored transcripts.
 */
#include "catalogue/speech_models.h"
#include "context/application_context.h"
#include "controllers/recording_controller.h"
#include "controllers/status_messages.h"
#include "controllers/transcription_jobs.h"
#include "services/audio_recorder.h"
#include "stores/settings_store.h"
#include "stores/transcript_store.h"
#include "support/audio_formats.h"
#include "support/scripted_audio_input.h"
#include "support/user_home.h"
#include "utils/task_runner.h"

#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>
#include <memory>

using namespace ambrel;
using namespace ambrel::test;

namespace {

enum class Busy { Idle, Recording, Transcribing };

// The record button's controller over a real context whose microphone the test
// scripts; no window and no widgets.
struct Fixture {
    UserHome home;
    // Borrowed: the context owns the input once it is moved in, so this pointer must not be used
    // after ctx is reset.
    ScriptedInput* input = nullptr;
    std::unique_ptr<ApplicationContext> ctx;
    TaskRunner runner;
    StatusMessages messages;
    std::unique_ptr<TranscriptionJobs> jobs;
    std::unique_ptr<RecordingController> controller;
    QStringList shown;      // the helper line's messages, in order
    // A hold armed during a recording and then ended reads {RECORDING_HOLD_MS, 0}; a second 0
    // would mean the fill was stopped twice.
    QList<int> hold_fills;  // each armed hold's duration; 0 for each stop of the fill

    Fixture()
    {
        home.model(DEFAULT_MODEL_NAME, 10, 100);  // a job of about a second
        auto scripted = std::make_unique<ScriptedInput>();
        scripted->format = audio_format(16000, 1, QAudioFormat::Int16);
        // Taken before the move below, which leaves the unique_ptr empty.
        input = scripted.get();
        ctx = std::make_unique<ApplicationContext>(std::move(scripted));
        jobs = std::make_unique<TranscriptionJobs>(ctx.get(), &runner, &messages, nullptr, nullptr);
        controller = std::make_unique<RecordingController>(ctx.get(), jobs.get(), &messages);
        QObject::connect(&messages, &StatusMessages::message_shown,
                         [this](const QString& text, int) { shown << text; });
        QObject::connect(controller.get(), &RecordingController::hold_started,
                         [this](int duration) { hold_fills << duration; });
        QObject::connect(controller.get(), &RecordingController::hold_stopped, [this] { hold_fills << 0; });
    }
    ~Fixture()
    {
        // Users go before what they point to: the controller holds raw pointers to jobs and ctx,
        // and jobs holds one to ctx. Resetting ctx here, not by member order, keeps runner and
        // messages alive while it waits.
        controller.reset();
        jobs.reset();
        ctx.reset();  // waits for background work
    }

    bool recording() const { return controller->recording(); }
    // A failed QVERIFY in here returns only from this helper, so the calling test still runs on.
    // Idle needs no setup.
    void make(Busy busy)
    {
        if (busy == Busy::Recording) {
            controller->toggle();
            QVERIFY(recording());
        } else if (busy == Busy::Transcribing) {
            jobs->import_files({home.audio("a.wav")});
            QVERIFY(jobs->running());
        }
    }
    // Waits in three steps: the job queue runs dry, the global pool finishes its tasks, then one
    // pass of the event loop delivers what those tasks posted to this thread.
    void settle() const
    {
        QTRY_VERIFY_WITH_TIMEOUT(!jobs->running(), 20000);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
};

}  // namespace

// Lets QTest carry Busy in a data column; the macro has to stand outside the namespaces.
Q_DECLARE_METATYPE(Busy)

class RecordingControllerTest : public QObject {
    Q_OBJECT
private slots:
    void a_completed_hold_cancels_what_it_was_armed_for_data()
    {
        QTest::addColumn<Busy>("busy");
        QTest::addColumn<QList<int>>("fills");
        QTest::addColumn<QString>("last_message");
        QTest::newRow("recording") << Busy::Recording
                                   << QList<int>{RecordingController::RECORDING_HOLD_MS, 0} << "Recording cancelled.";
        QTest::newRow("transcription") << Busy::Transcribing
                                       << QList<int>{RecordingController::TRANSCRIPTION_HOLD_MS, 0}
                                       << "Transcription cancelled.";
        // With nothing running the long press arms no hold, so no duration and no stop are logged.
        QTest::newRow("nothing to cancel") << Busy::Idle << QList<int>{} << "";
    }
    void a_completed_hold_cancels_what_it_was_armed_for()
    {
        QFETCH(Busy, busy);
        Fixture f;
        f.make(busy);
        f.controller->press_started();
        f.controller->long_press();
        f.controller->hold_completed();
        f.settle();
        QVERIFY(!f.recording());
        QCOMPARE(f.ctx->transcript_store->entries().size(), 0);
        QTEST(f.hold_fills, "fills");
        // With no messages the index is -1, and value() then returns an empty string where last()
        // would assert; the idle row relies on this.
        QTEST(f.shown.value(f.shown.size() - 1), "last_message");
    }

    void releasing_early_keeps_recording_and_swallows_the_click()
    {
        Fixture f;
        f.make(Busy::Recording);
        f.controller->press_started();
        f.controller->long_press();
        f.controller->press_released();
        // The click that follows the release of a long press must not toggle, or letting go early
        // would stop the recording.
        f.controller->click();
        QVERIFY(f.recording());
        QCOMPARE(f.hold_fills, (QList<int>{RecordingController::RECORDING_HOLD_MS, 0}));
        QCOMPARE(f.shown.last(), QString());  // the hint went with the hold

        // The stream may appear only after the event loop has run, so poll for it before feeding.
        QTRY_VERIFY(f.input->stream);
        // One second of sound: 32000 bytes are 16000 two-byte samples at 16 kHz, nonzero so they
        // aren't pure silence.
        f.input->stream->feed(QByteArray(32000, '\x03'));
        f.controller->press_started();
        f.controller->click();  // the next tap stops as usual
        QVERIFY(!f.recording());
        f.settle();
        QCOMPARE(f.ctx->transcript_store->entries().size(), 1);
    }

    void silence_waits_while_a_hold_is_armed()
    {
        Fixture f;
        f.ctx->settings_store->set_flag(&SettingsState::auto_stop_on_silence, true);
        f.ctx->settings_store->set_auto_stop_silence_seconds(3);
        f.make(Busy::Recording);
        f.controller->press_started();
        f.controller->long_press();
        const QByteArray quiet(4096, '\0');  // 128 ms each
        // 40 chunks of 128 ms make 5.12 s of silence, well past the 3 s limit, yet the recording
        // must go on while the hold is armed. Emitting the signal directly avoids waiting in real
        // time.
        for (int i = 0; i < 40; ++i)
            emit f.ctx->recorder->chunk_ready(quiet);
        QVERIFY(f.recording());
        f.controller->hold_completed();
        f.settle();
        QVERIFY(!f.recording());
        QCOMPARE(f.ctx->transcript_store->entries().size(), 0);
    }

    void a_hold_ends_with_the_job_it_was_armed_for()
    {
        Fixture f;
        f.make(Busy::Transcribing);
        f.controller->press_started();
        f.controller->long_press();
        f.jobs->import_files({f.home.audio("b.wav")});
        // The spy is set up before the event loop turns again, so a count of 1 marks the end of
        // the first job.
        QSignalSpy ended(f.jobs.get(), &TranscriptionJobs::job_ended);
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, 20000);
        QVERIFY(f.jobs->running());  // the queued import runs now
        f.controller->hold_completed();  // the fill ends late: too late for the first job
        f.settle();
        // Two entries show that the late completion cancelled neither the finished job nor the
        // queued one.
        QCOMPARE(f.ctx->transcript_store->entries().size(), 2);
        // The single 0 comes from the first job's end; the late completion adds no other.
        QCOMPARE(f.hold_fills, (QList<int>{RecordingController::TRANSCRIPTION_HOLD_MS, 0}));
    }

    void a_tap_while_transcribing_only_hints()
    {
        Fixture f;
        f.make(Busy::Transcribing);
        // A tap must neither start a recording nor cancel the job.
        f.controller->click();
        QVERIFY(!f.recording());
        QCOMPARE(f.shown.last(), QStringLiteral("Hold to cancel transcription."));
        f.settle();
    }
};

// Supplies a core application, enough for the event loop and timers without a display. The moc
// include after it is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(RecordingControllerTest)
#include "test_recording_controller.moc"
