#include "records/tags.h"
#include "native/whisper_cpp_runtime.h"
#include "services/live_transcription_service.h"
#include "services/whisper_engine.h"
#include "services/whisper_model_manager.h"
#include "support/standin_script.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>

using namespace ambrel;
using namespace ambrel::test;

namespace {

// The rows of the window test are worked out by hand against this size, for example 150 chunks of
// 3200 bytes, so a different window needs new rows as well.
constexpr qsizetype kWindow = 480000;  // 15 s of 16 kHz mono 16-bit

// What the abort check handed to the service does on each call.
enum class AbortMode { GoOn, Stop, ThrowWithoutText };

// An error whose text is empty.
struct Wordless : std::exception {
    const char* what() const noexcept override { return ""; }
};

// Lays the samples out low byte first: -2 becomes 0xFFFE and is stored as FE FF.
QByteArray pcm(const QList<qint16>& samples)
{
    QByteArray bytes;
    for (qint16 sample : samples) {
        // The unsigned type keeps the shift below from dragging the sign bit along for negative
        // samples.
        const auto value = static_cast<quint16>(sample);
        bytes.append(static_cast<char>(value & 0xff));
        bytes.append(static_cast<char>(value >> 8));
    }
    return bytes;
}

// `bytes` (even) of one repeated sample value.
QByteArray chunk(qsizetype bytes, qint16 value)
{
    // Half as many samples as bytes: chunk(32000, 100) is 16000 samples, one second of audio.
    return pcm(QList<qint16>(bytes / 2, value));
}

// Script for a model that hears a single segment. The delay keeps a pass inside the library long
// enough for a test to act while it runs.
Script says(const QByteArray& text, int delay_ms = 0)
{
    Script script;
    // Segment times count in units of 10 ms, so 150 turns up as 1500 ms in the expected states.
    // The leading space is expected to be trimmed from the shown text.
    script.segments = {{0, 150, " " + text}};
    script.delay_ms = delay_ms;
    return script;
}

// Without arguments this is the state expected right after a start: running, with no text, reason
// or segments.
LiveTranscriptionState running(const QString& text = {}, const QList<TranscriptionSegment>& segments = {})
{
    return {LiveKind::Running, text, std::nullopt, segments};
}

// An error state keeps the text but is expected to carry no segments, even when the preview before
// it had some.
LiveTranscriptionState failed(const QString& text, const QString& reason)
{
    return {LiveKind::Error, text, reason, {}};
}

// Unpacks the states in the order they were signalled, so one comparison checks values, order and
// count together.
QList<LiveTranscriptionState> states(const QSignalSpy& spy)
{
    QList<LiveTranscriptionState> out;
    for (const auto& args : spy)
        out << args.at(0).value<LiveTranscriptionState>();
    return out;
}

}  // namespace

namespace ambrel {

// Readable QCOMPARE failures.
char* toString(const LiveTranscriptionState& state)
{
    QStringList segments;
    for (const TranscriptionSegment& segment : state.segments)
        segments << QStringLiteral("%1:%2-%3 \"%4\"")
                        .arg(segment.id)
                        .arg(segment.start_ms)
                        .arg(segment.end_ms)
                        .arg(segment.text);
    // QtTest frees the returned text with delete[], which is why it has to come from qstrdup.
    return qstrdup(QStringLiteral("%1 \"%2\" reason=%3 [%4]")
                       .arg(to_tag(state.kind), state.text, state.reason.value_or("none"), segments.join(", "))
                       .toUtf8()
                       .constData());
}

}  // namespace ambrel

// The tests drive the ticks themselves: start() stops the service's timer again
// and tick() fires its timeout, so no test waits for real ticks or races them.
class LiveTranscriptionServiceTest : public QObject {
    Q_OBJECT

private:
    // Lives for the whole run, so folders of earlier tests stay on disk; init() gives each test a
    // models folder of its own.
    QTemporaryDir tmp_;
    QString libs_;
    QString models_dir_;
    std::unique_ptr<WhisperModelManager> manager_;
    std::unique_ptr<WhisperEngine> engine_;
    // Holds a plain pointer to the engine, as the engine does to the manager. The declaration
    // order makes the service go before the engine and the engine before the manager.
    std::unique_ptr<LiveTranscriptionService> service_;
    std::unique_ptr<StandinInspector> seen_;
    // Atomic because the test writes it on the main thread while a pass may read it on a pool
    // thread.
    std::atomic<AbortMode> abort_mode_{AbortMode::GoOn};

    void model(const QString& name, const Script& script = says("Hello"))
    {
        write_model(models_dir_ + "/" + name, script);
    }

    // Just the model and the language vary between tests. The values are positional, so a
    // reordered WhisperLoadOptions must be matched here.
    static WhisperLoadOptions options_for(const QString& model, const std::optional<QString>& language = {})
    {
        return WhisperLoadOptions{2, model, false, language, std::nullopt, false, std::nullopt};
    }

    // Looks the timer up by object name. Renaming it in the service, or no longer making it a
    // child, gives null here and breaks start() and tick().
    QTimer* tick_timer() const { return service_->findChild<QTimer*>("live_preview_tick"); }

    void start()
    {
        service_->start();
        // Has to follow the service's start(), which sets the timer going.
        tick_timer()->stop();
    }

    // Emits the signal directly, which works on a stopped timer too. The pass is in the pool once
    // this returns, and settle() relies on that.
    void tick() { QVERIFY(QMetaObject::invokeMethod(tick_timer(), "timeout")); }

    // Every pass has ended and its outcome has been handled.
    static void settle()
    {
        // The pool must be drained first: a pass posts its outcome as it ends, so dispatching
        // events earlier could miss it.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        // Outside a running event loop the plain call above holds deferred deletions back, so they
        // are asked for by type.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Starts with "a.bin" (saying "Hello") and shows the text of one pass over a second of audio.
    void start_showing_hello()
    {
        model("a.bin");
        service_->configure(options_for("a.bin"));
        // Must come before on_chunk(), because starting empties the window.
        start();
        service_->on_chunk(chunk(32000, 100));
        tick();
        settle();
        QCOMPARE(service_->state().text, QString("Hello"));
    }

private slots:
    void initTestCase()
    {
        // QSignalSpy can record the state argument only if its type is known to the meta-object
        // system.
        qRegisterMetaType<LiveTranscriptionState>();
        QVERIFY(tmp_.isValid());
        libs_ = tmp_.filePath("libs");
        install_standin_set(libs_);
    }

    void init()
    {
        // The function name and data tag together keep the rows of one test apart, so a model
        // written for one row is not found by the next.
        models_dir_ = tmp_.filePath(QStringLiteral("models-%1-%2")
                                        .arg(QTest::currentTestFunction(), QTest::currentDataTag()));
        manager_ = std::make_unique<WhisperModelManager>(models_dir_, tmp_.filePath("no-bundle"));
        engine_ = std::make_unique<WhisperEngine>(manager_.get(), nullptr, QStringList{libs_});
        abort_mode_ = AbortMode::GoOn;
        // The mode is read afresh on each call, so a test can change it after the service is built
        // and affect the next pass.
        service_ = std::make_unique<LiveTranscriptionService>(engine_.get(), nullptr, [this] {
            switch (abort_mode_.load()) {
            case AbortMode::GoOn: return false;
            case AbortMode::Stop: return true;
            case AbortMode::ThrowWithoutText: throw Wordless();
            }
            return false;
        });
        seen_ = std::make_unique<StandinInspector>(engine_->runtime().lib());
        // Counts start from zero for each test, which lets the tests compare absolute numbers of
        // "full" calls.
        seen_->reset();
    }

    void cleanup()
    {
        // A pass still in the pool would go on using the engine that is released below.
        settle();
        service_.reset();
        engine_.reset();
        // Meaningful only after the engine is gone, since a loaded model keeps its context open
        // until then.
        QCOMPARE(seen_->open_contexts(), 0);
        // Calls into the library must never overlap, whoever makes them. The maximum is 1 if any
        // pass got there and 0 if none did.
        QCOMPARE(seen_->max_concurrent_full(), seen_->count("full") > 0 ? 1 : 0);
    }

    // Without options a start leaves everything as it was: no signal, the default state and an
    // idle timer.
    void start_before_configure_does_nothing()
    {
        QSignalSpy spy(service_.get(), &LiveTranscriptionService::state_changed);
        service_->start();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(service_->state(), LiveTranscriptionState{});
        QVERIFY(!tick_timer()->isActive());
    }

    // Calls the service's own start(), as the helper would stop the timer again. Configuring alone
    // must not start it, and both forms of stop must end it.
    void ticks_run_every_1500_ms_from_start_to_stop()
    {
        service_->configure(options_for("a.bin"));
        QVERIFY(!tick_timer()->isActive());
        service_->start();
        QVERIFY(tick_timer()->isActive());
        QCOMPARE(tick_timer()->interval(), 1500);
        service_->stop(true);
        QVERIFY(!tick_timer()->isActive());
        service_->start();
        QVERIFY(tick_timer()->isActive());
        service_->stop();
        QVERIFY(!tick_timer()->isActive());
    }

    void window_keeps_the_newest_whole_chunks_data()
    {
        QTest::addColumn<QList<int>>("sizes");  // bytes of each chunk, oldest first
        QTest::addColumn<int>("first_kept");    // index of the oldest chunk still held

        // 640000 / 4096 rounds down to 156, plus one makes 157 chunks. The window has room for 117
        // whole ones (479232 bytes), so the first 40 go.
        QTest::newRow("20 s of 4096-byte chunks") << QList<int>(20 * 32000 / 4096 + 1, 4096) << 40;
        QTest::newRow("exactly 15 s stays whole") << QList<int>(150, 3200) << 0;
        // 480002 bytes are 2 too many, yet a whole chunk of 3200 goes, because chunks are never
        // cut.
        QTest::newRow("one sample over drops the oldest chunk") << QList<int>(150, 3200) + QList<int>{2} << 1;
        // 10000 + 479000 is 9000 over the limit. Dropping nine small chunks leaves exactly 480000,
        // which still fits.
        QTest::newRow("a large chunk pushes out as many small ones as needed")
            << QList<int>(10, 1000) + QList<int>{479000} << 9;
        // An index of 2 lies past the last chunk, meaning that nothing is kept.
        QTest::newRow("a chunk larger than the window empties it, itself included")
            << QList<int>{1000, 480002} << 2;
        QTest::newRow("empty chunks are ignored") << QList<int>{0, 2000, 0, 2000} << 0;
    }

    void window_keeps_the_newest_whole_chunks()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(int, first_kept);
        model("a.bin");
        service_->configure(options_for("a.bin"));
        start();
        // Created after start(), so a state change made by starting is not counted.
        QSignalSpy spy(service_.get(), &LiveTranscriptionService::state_changed);

        // Chunk i holds the sample value i + 1, so the samples tell which chunks were kept.
        QList<float> expected;
        qsizetype kept_bytes = 0;
        for (int i = 0; i < sizes.size(); ++i) {
            service_->on_chunk(chunk(sizes[i], static_cast<qint16>(i + 1)));
            if (i >= first_kept) {
                // An empty chunk adds no samples here, but it still uses up its index and thus its
                // sample value.
                expected += QList<float>(sizes[i] / 2, (i + 1) / 32768.0f);
                kept_bytes += sizes[i];
            }
        }
        // Checks the data row itself: a first_kept that is too low would expect more than the
        // window can hold.
        QVERIFY(kept_bytes <= kWindow);
        tick();
        settle();

        // With an empty window a tick must neither enter the library nor signal a state.
        if (expected.isEmpty()) {
            QCOMPARE(seen_->count("full"), 0);
            QCOMPARE(spy.count(), 0);
            return;
        }
        QCOMPARE(seen_->count("full"), 1);
        QCOMPARE(seen_->last_samples(), expected);
        QCOMPARE(states(spy), QList<LiveTranscriptionState>{running("Hello", {{0, "Hello", 0, 1500, std::nullopt, {}, std::nullopt, {}}})});
    }

    void pass_hands_the_engine_each_sample_over_32768()
    {
        model("a.bin");
        service_->configure(options_for("a.bin", QString("de")));
        start();
        // Two chunks show that samples are joined in order. Dividing by 32768 maps the lowest
        // sample to exactly -1.0, while the highest, 32767, stays just below 1.0.
        service_->on_chunk(pcm({-32768, -32767, -1}));
        service_->on_chunk(pcm({0, 1, 16384, 32767}));
        tick();
        settle();

        QCOMPARE(seen_->last_samples(), (QList<float>{-1.0f, -32767 / 32768.0f, -1 / 32768.0f, 0.0f, 1 / 32768.0f,
                                                       0.5f, 32767 / 32768.0f}));
        QCOMPARE(seen_->full_text("language"), QByteArray("de"));
        // The owner's abort check reaches the library; nothing else is called back.
        QVERIFY(seen_->full_pointer("abort_callback") != nullptr);
        QVERIFY(seen_->count("abort") > 0);
        QVERIFY(seen_->full_pointer("progress_callback") == nullptr);
        QVERIFY(seen_->full_pointer("new_segment_callback") == nullptr);
    }

    void each_result_replaces_the_preview()
    {
        Script two;
        two.segments = {{0, 120, " Good"}, {120, 250, " morning."}};
        model("a.bin");
        model("b.bin", two);
        service_->configure(options_for("a.bin"));
        start();
        QSignalSpy spy(service_.get(), &LiveTranscriptionService::state_changed);
        service_->on_chunk(chunk(32000, 100));
        tick();
        settle();
        // No audio is added after this: the second pass hears the same window again with the other
        // model, and its text replaces "Hello" instead of following it.
        service_->configure(options_for("b.bin"));  // reaches the next pass
        tick();
        settle();

        QCOMPARE(states(spy), (QList<LiveTranscriptionState>{
                                  running("Hello", {{0, "Hello", 0, 1500, std::nullopt, {}, std::nullopt, {}}}),
                                  running("Good morning.", {{0, "Good", 0, 1200, std::nullopt, {}, std::nullopt, {}},
                                                            {1, "morning.", 1200, 2500, std::nullopt, {}, std::nullopt, {}}})}));
        QCOMPARE(service_->state(), states(spy).last());
    }

    // A recording transcribed in pieces: the finished ones' text leads, passes hear
    // only the unfinished piece, and a pass that heard a now finished piece is dropped.
    void finished_pieces_lead_and_passes_hear_the_rest()
    {
        model("a.bin", says("Hello", 300));
        service_->configure(options_for("a.bin"));
        start();
        service_->on_chunk(chunk(32000, 1));
        service_->on_chunk(chunk(32000, 2));
        // The position counts samples from the start of the recording. The two chunks hold 32000
        // samples, so 24000 finishes the first and half of the second, leaving 8000 samples of
        // value 2.
        service_->show_finished("One.", 24000);
        QCOMPARE(service_->state().text, QString("One."));
        tick();
        settle();
        QCOMPARE(seen_->last_samples(), QList<float>(8000, 2 / 32768.0f));
        QCOMPARE(service_->state().text, QString("One. Hello"));

        tick();
        // Waits until the pass is inside the library, so that the piece is finished while the pass
        // is hearing it. The 300 ms delay leaves time for that.
        QTRY_COMPARE(seen_->count("full"), 2);
        // Now all 32000 samples are finished, so the result of the running pass, which heard the
        // last 8000, must not be added to the text.
        service_->show_finished("One. Two.", 32000);
        settle();
        QCOMPARE(service_->state().text, QString("One. Two."));
        tick();  // nothing unfinished to hear
        settle();
        QCOMPARE(seen_->count("full"), 2);
    }

    void ticks_during_a_slow_pass_submit_nothing()
    {
        model("a.bin", says("Hello", 1000));
        service_->configure(options_for("a.bin"));
        start();
        QSignalSpy spy(service_.get(), &LiveTranscriptionService::state_changed);
        service_->on_chunk(chunk(32000, 100));

        tick();
        QTRY_COMPARE(seen_->count("full"), 1);  // inside the library for a second
        tick();
        // Lets the event loop run, so a wrongly early outcome would have the chance to show up in
        // the spy.
        QTest::qWait(50);
        tick();
        QCOMPARE(spy.count(), 0);  // still the first pass
        QTRY_COMPARE(spy.count(), 1);
        settle();
        QCOMPARE(seen_->count("full"), 1);  // the skipped ticks were not queued

        tick();  // the first tick after the pass starts the next one
        // The test ends with this pass still running; settle() in cleanup() waits for it.
        QTRY_COMPARE(seen_->count("full"), 2);
    }

    void configure_after_the_tick_leaves_that_pass_alone()
    {
        model("a.bin", says("Hello", 300));
        service_->configure(options_for("a.bin", QString("de")));
        start();
        service_->on_chunk(chunk(32000, 100));

        // Another caller holds the engine, so the pass waits until after the configure below.
        const std::vector<float> other(1600, 0.0f);
        std::thread job([&] { engine_->transcribe_pcm(PcmView::of(other), options_for("a.bin", QString("en"))); });
        // The job must hold the engine before the tick, or the pass could get in first and be done
        // before the second configure.
        QTRY_COMPARE(seen_->count("full"), 1);
        tick();
        // The waiting pass took its options at the tick, so it must still run with "de"; "fr"
        // applies from the next tick on.
        service_->configure(options_for("a.bin", QString("fr")));
        job.join();
        settle();
        QCOMPARE(seen_->count("full"), 2);
        QCOMPARE(seen_->full_text("language"), QByteArray("de"));

        tick();
        settle();
        QCOMPARE(seen_->full_text("language"), QByteArray("fr"));
    }

    void pass_without_a_result_leaves_the_state_alone_data()
    {
        QTest::addColumn<bool>("model_gone");
        QTest::addColumn<AbortMode>("abort");
        QTest::newRow("model unavailable") << true << AbortMode::GoOn;
        QTest::newRow("stopped by the abort check") << false << AbortMode::Stop;
    }

    void pass_without_a_result_leaves_the_state_alone()
    {
        QFETCH(bool, model_gone);
        QFETCH(AbortMode, abort);
        // The first pass needs the model file and a check that lets it through, so both are
        // changed only afterwards.
        start_showing_hello();
        QSignalSpy spy(service_.get(), &LiveTranscriptionService::state_changed);
        QSignalSpy engine_statuses(engine_.get(), &WhisperEngine::status_changed);

        if (model_gone)
            QVERIFY(QFile::remove(models_dir_ + "/a.bin"));
        abort_mode_ = abort;
        tick();
        settle();
        tick();  // the empty pass ended: the next tick submits again
        settle();

        QCOMPARE(spy.count(), 0);
        QCOMPARE(service_->state(), running("Hello", {{0, "Hello", 0, 1500, std::nullopt, {}, std::nullopt, {}}}));
        // Neither kind of empty pass gets as far as the library: the missing model and the abort
        // check both end it earlier.
        QCOMPARE(seen_->count("full"), 1);  // only the first pass reached the library
        if (abort == AbortMode::GoOn)
            QCOMPARE(engine_statuses.count(), 2);  // each pass asked the engine, which reported why
    }

    void failing_pass_shows_the_error_and_keeps_the_text_data()
    {
        QTest::addColumn<bool>("odd_length");
        QTest::addColumn<QString>("reason");
        // The second of audio from start_showing_hello() is 32000 bytes, and the single byte added
        // below makes 32001. The chunk is accepted; the error appears with the next pass.
        QTest::newRow("audio of an odd number of bytes")
            << true << "Live audio of 32001 bytes is no whole number of 16-bit samples";
        QTest::newRow("error without a text") << false << "Live preview failed";
    }

    void failing_pass_shows_the_error_and_keeps_the_text()
    {
        QFETCH(bool, odd_length);
        QFETCH(QString, reason);
        start_showing_hello();
        const int passes = seen_->count("full");

        if (odd_length)
            service_->on_chunk(QByteArray(1, '\x01'));
        else
            abort_mode_ = AbortMode::ThrowWithoutText;
        QSignalSpy spy(service_.get(), &LiveTranscriptionService::state_changed);
        tick();
        settle();

        QCOMPARE(states(spy), QList<LiveTranscriptionState>{failed("Hello", reason)});
        QCOMPARE(service_->state(), failed("Hello", reason));
        // Both failures happen before the library is entered, so the count does not move.
        QCOMPARE(seen_->count("full"), passes);
    }

    void error_is_left_only_by_start_or_stop_clearing_the_text_data()
    {
        QTest::addColumn<int>("exit");  // 0 start, 1 stop keeping the text, 2 stop clearing it
        QTest::addColumn<LiveTranscriptionState>("after");
        QTest::newRow("start") << 0 << running();
        QTest::newRow("stop keeping the text") << 1 << failed("Hello", "Live preview failed");
        QTest::newRow("stop clearing the text") << 2 << LiveTranscriptionState{};
    }

    void error_is_left_only_by_start_or_stop_clearing_the_text()
    {
        QFETCH(int, exit);
        QFETCH(LiveTranscriptionState, after);
        start_showing_hello();
        // Brings the service into the error state, with "Hello" still shown, before the exit under
        // test is tried.
        abort_mode_ = AbortMode::ThrowWithoutText;
        tick();
        settle();
        QCOMPARE(service_->state(), failed("Hello", "Live preview failed"));

        // Ticks go on in the error state, and their results are dropped.
        abort_mode_ = AbortMode::GoOn;
        QSignalSpy spy(service_.get(), &LiveTranscriptionService::state_changed);
        const int passes = seen_->count("full");
        tick();
        settle();
        // The pass really ran, so the silent spy below shows a dropped result and not a skipped
        // tick.
        QCOMPARE(seen_->count("full"), passes + 1);
        QCOMPARE(spy.count(), 0);

        if (exit == 0)
            start();
        else
            service_->stop(exit == 2 ? false : true);
        QCOMPARE(service_->state(), after);
        // Stopping with the text kept leaves the error as it is and signals nothing; the other two
        // exits each signal one change.
        QCOMPARE(spy.count(), exit == 1 ? 0 : 1);
    }

    void stop_keeping_the_text_still_applies_the_running_pass()
    {
        model("a.bin");
        service_->configure(options_for("a.bin"));
        // Uses the service's own start(), so the timer is active and the check after stop() means
        // something.
        service_->start();
        service_->on_chunk(chunk(32000, 100));
        tick();
        QSignalSpy spy(service_.get(), &LiveTranscriptionService::state_changed);
        service_->stop(true);
        QVERIFY(!tick_timer()->isActive());
        // The pass may already be done on its pool thread, but its outcome waits as a posted event
        // until settle().
        QCOMPARE(spy.count(), 0);
        settle();

        QCOMPARE(states(spy), QList<LiveTranscriptionState>{running("Hello", {{0, "Hello", 0, 1500, std::nullopt, {}, std::nullopt, {}}})});
    }

    // A pass's outcome is handled on the GUI thread, so everything done before
    // settle() happens while the pass still counts as running.
    void outcome_after_start_or_stop_clearing_the_text_data()
    {
        QTest::addColumn<bool>("restart");  // else stop without keeping the text
        QTest::addColumn<bool>("pass_fails");
        QTest::addColumn<LiveTranscriptionState>("after");
        QTest::newRow("result after a new start is from the last recording") << true << false << running();
        QTest::newRow("error after a new start is from the last recording") << true << true << running();
        QTest::newRow("result after stop is dropped") << false << false << LiveTranscriptionState{};
        // Unlike a late result, a late error is shown after a stop, with the text already cleared.
        // After a new start both are dropped.
        QTest::newRow("error after stop is shown") << false << true << failed("", "Live preview failed");
    }

    void outcome_after_start_or_stop_clearing_the_text()
    {
        QFETCH(bool, restart);
        QFETCH(bool, pass_fails);
        QFETCH(LiveTranscriptionState, after);
        start_showing_hello();
        if (pass_fails)
            abort_mode_ = AbortMode::ThrowWithoutText;
        tick();
        if (restart)
            start();
        else
            service_->stop(false);
        // Created after the restart or stop, so it counts just what the late outcome signals.
        QSignalSpy spy(service_.get(), &LiveTranscriptionService::state_changed);
        settle();

        QCOMPARE(service_->state(), after);
        QCOMPARE(spy.count(), after.kind == LiveKind::Error ? 1 : 0);

        // The window was emptied: the next tick has nothing to transcribe.
        const int passes = seen_->count("full");
        // With the throwing mode still set, a pass over leftover audio would fail before the
        // library and the count below would not reveal it.
        abort_mode_ = AbortMode::GoOn;
        tick();
        settle();
        QCOMPARE(seen_->count("full"), passes);
        QCOMPARE(service_->state(), after);
    }

    void start_discards_chunks_buffered_while_idle()
    {
        model("a.bin");
        service_->configure(options_for("a.bin"));
        service_->on_chunk(chunk(32000, 100));
        start();
        tick();
        settle();
        // The second of audio sent before the start is gone, so the tick found nothing to submit.
        QCOMPARE(seen_->count("full"), 0);

        // Two samples are enough for a pass, and their values prove that none of the earlier audio
        // was left in front of them.
        service_->on_chunk(pcm({7, 8}));
        tick();
        settle();
        QCOMPARE(seen_->last_samples(), (QList<float>{7 / 32768.0f, 8 / 32768.0f}));
    }
};

// Runs on a QCoreApplication without a display; the main thread plays the part of the GUI thread.
QTEST_GUILESS_MAIN(LiveTranscriptionServiceTest)
#include "test_live_transcription_service.moc"
