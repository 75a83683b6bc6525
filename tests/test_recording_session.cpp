#include "catalogue/speech_models.h"
#include "context/application_context.h"
#include "records/live_transcription_state.h"
#include "services/audio_recorder.h"
#include "services/live_transcription_service.h"
#include "services/recording_session.h"
#include "stores/settings_store.h"
#include "support/audio_formats.h"
#include "support/scripted_audio_input.h"
#include "support/user_home.h"

#include <QFile>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace ambrel;
using namespace ambrel::test;

namespace {

// A real context whose microphone the test scripts; sessions start on its recorder.
struct Fixture {
    UserHome home;
    std::unique_ptr<ApplicationContext> ctx;

    Fixture()
    {
        home.model(DEFAULT_MODEL_NAME, 1, 0, "hello");
        auto scripted = std::make_unique<ScriptedInput>();
        scripted->format = audio_format(16000, 1, QAudioFormat::Int16);
        ctx = std::make_unique<ApplicationContext>(std::move(scripted));
    }
    ~Fixture()
    {
        QThreadPool::globalInstance()->waitForDone();
        ctx.reset();
    }

    std::unique_ptr<RecordingSession> start(const RecordingSession::Options& options) const
    {
        Outcome<std::unique_ptr<RecordingSession>> started = RecordingSession::start(
            {ctx->recorder, ctx->live_transcriber, ctx->engine, ctx->shutdown_check()}, options);
        if (!started)
            qFatal("the session did not start: %s", qPrintable(started.error()));
        return std::move(*started);
    }
    void chunk(const QByteArray& pcm, int times = 1) const
    {
        for (int i = 0; i < times; ++i)
            emit ctx->recorder->chunk_ready(pcm);
    }
    // Fires the preview's tick at once and waits until its pass has been handled.
    void tick() const
    {
        auto* timer = ctx->live_transcriber->findChild<QTimer*>("live_preview_tick");
        QVERIFY(timer && timer->isActive());
        QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
    }
    bool recording() const { return ctx->recorder->state().kind == RecordingKind::Recording; }
};

const QByteArray kSecond(32000, '\x01');
const QByteArray kQuiet(4096, '\0');  // 128 ms

}  // namespace

class RecordingSessionTest : public QObject {
    Q_OBJECT
private slots:
    // The preview hears the recording only when asked for, and keeps its last text on
    // show once the session stops; what stopping hands over is the recording's job.
    void the_preview_follows_the_session_data()
    {
        QTest::addColumn<bool>("preview");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }
    void the_preview_follows_the_session()
    {
        QFETCH(bool, preview);
        Fixture f;
        f.ctx->live_transcriber->configure(WhisperLoadOptions{});
        RecordingSession::Options options;
        options.live_preview = preview;
        std::unique_ptr<RecordingSession> session = f.start(options);
        QVERIFY(f.recording());
        QCOMPARE(f.ctx->live_transcriber->state().kind, preview ? LiveKind::Running : LiveKind::Idle);
        f.chunk(kSecond);
        if (preview) {
            f.tick();
            QCOMPARE(f.ctx->live_transcriber->state().text, QStringLiteral("hello"));
        }

        const QString file = session->file_path();
        Outcome<TranscriptionRequest> stopped = session->stop();
        QVERIFY(stopped);
        QVERIFY(!f.recording());
        QCOMPARE(stopped->file_path, file);
        QCOMPARE(stopped->source, EntrySource::Microphone);
        QVERIFY(stopped->written.valid());
        QVERIFY(!stopped->pieces);
        QCOMPARE(f.ctx->live_transcriber->state().kind, preview ? LiveKind::Running : LiveKind::Idle);
        QCOMPARE(f.ctx->live_transcriber->state().text, preview ? QStringLiteral("hello") : QString());
        QVERIFY(!f.ctx->live_transcriber->findChild<QTimer*>("live_preview_tick")->isActive());
        // A chunk after the stop (a late one from the device) is nobody's.
        f.chunk(kSecond);
        QCOMPARE(f.ctx->live_transcriber->state().text, preview ? QStringLiteral("hello") : QString());
        stopped->written.wait();
    }

    // Quiet is counted only while a limit is set, from when it is set.
    void silence_is_heard_only_with_a_limit_data()
    {
        QTest::addColumn<std::optional<int>>("at_start");
        QTest::addColumn<std::optional<int>>("midway");
        QTest::addColumn<int>("heard");
        QTest::newRow("no limit") << std::optional<int>() << std::optional<int>() << 0;
        QTest::newRow("a limit") << std::optional<int>(3) << std::optional<int>(3) << 1;
        QTest::newRow("lifted midway") << std::optional<int>(3) << std::optional<int>() << 0;
        QTest::newRow("set midway") << std::optional<int>() << std::optional<int>(3) << 0;
    }
    void silence_is_heard_only_with_a_limit()
    {
        QFETCH(std::optional<int>, at_start);
        QFETCH(std::optional<int>, midway);
        QFETCH(int, heard);
        Fixture f;
        RecordingSession::Options options;
        options.stop_after_silence_seconds = at_start;
        std::unique_ptr<RecordingSession> session = f.start(options);
        QSignalSpy silence(session.get(), &RecordingSession::silence_heard);
        f.chunk(kQuiet, 16);  // 2 s
        session->set_stop_after_silence(midway);
        f.chunk(kQuiet, 12);  // 1.5 s more: 3.5 s in all, 1.5 s since the change
        QCOMPARE(silence.size(), heard);
        session->discard();
    }

    // With voice detection on the pieces go with the job; a session thrown away
    // takes its recording with it, and one merely dropped leaves the recorder as it
    // is, so that a quit keeps the recording for the next start.
    void pieces_discarding_and_dropping()
    {
        Fixture f;
        RecordingSession::Options options;
        options.load.skip_silence = true;
        std::unique_ptr<RecordingSession> session = f.start(options);
        Outcome<TranscriptionRequest> stopped = session->stop();
        QVERIFY(stopped);
        QVERIFY(stopped->pieces);
        stopped->written.wait();

        session = f.start(options);
        const QString discarded = session->file_path();
        session->discard();
        QVERIFY(!f.recording());
        QTRY_VERIFY(!QFile::exists(discarded));

        session = f.start(RecordingSession::Options{});
        session.reset();
        QVERIFY(f.recording());
    }
};

QTEST_MAIN(RecordingSessionTest)
#include "test_recording_session.moc"
