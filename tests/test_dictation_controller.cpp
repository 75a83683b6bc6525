/*
 * Drives dictation from key press to inserted text, with fakes in place of the shortcut, the
 * microphone and the desktop, while settings, recording, transcription and history are the real
 * ones. The fixture wires them together: a press starts a recording, speak() feeds audio, a second
 * press or a release ends it, and settle() waits until the transcript has reached the inserter.
 * Transcription runs in the background, so results may be checked only after settle(). The clock
 * is set by hand, which makes the rule about running text on exact to the millisecond.
 */
#include "catalogue/speech_models.h"
#include "context/application_context.h"
#include "controllers/dictation_controller.h"
#include "controllers/dictation_keys.h"
#include "controllers/recording_controller.h"
#include "controllers/status_messages.h"
#include "controllers/text_inserter.h"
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

// Stands in for the global shortcut: it notes what it should bind, and the tests emit its pressed,
// released and bound signals themselves.
class FakeKeys : public DictationKeys {
public:
    QStringList binds;
    void bind(const QString& shortcut) override { binds << shortcut; }
};

// A desktop whose focused window the test sets; it notes what it was asked to type.
class FakeInserter : public TextInserter {
public:
    // The window a dictation starts in; an empty value means that no window is known.
    std::optional<quint64> focused = 42;
    // When set, insert() fails with this text.
    std::optional<QString> refuse;
    Inserted how = Inserted::Typed;
    // The texts in order, each with the window the controller asked for, which need not be the one
    // focused by then.
    QList<QPair<QString, std::optional<quint64>>> inserted;

    std::optional<quint64> focused_window() override { return focused; }
    Outcome<Inserted> insert(const QString& text, std::optional<quint64> window) override
    {
        // Refusals return before the append, so the list holds successful insertions only.
        if (refuse)
            return Failure::error(*refuse);
        inserted.append({text, window});
        return how;
    }
};

// The dictation controller over a real context whose microphone the test scripts;
// no window and no desktop.
struct Fixture {
    // Comes first so that it is made before the context and destroyed after it.
    UserHome home;
    // Not owned: the context takes the object over, so the pointer holds until ctx is reset.
    ScriptedInput* input = nullptr;
    std::unique_ptr<ApplicationContext> ctx;
    TaskRunner runner;
    StatusMessages messages;
    FakeKeys keys;
    FakeInserter inserter;
    std::unique_ptr<TranscriptionJobs> jobs;
    std::unique_ptr<RecordingController> recording;
    std::unique_ptr<DictationController> dictation;
    QStringList problems;
    QStringList shown;
    // Read afresh through the clock function at each call, so a test moves time by changing it.
    qint64 now_ms = 1000;

    // The text is what the model will "hear" in any audio. Without a model the home stays empty,
    // which has to be settled before the context is created.
    explicit Fixture(const QByteArray& text = "Hello there", bool with_model = true)
    {
        if (with_model)
            home.model(DEFAULT_MODEL_NAME, 1, 0, text);
        auto scripted = std::make_unique<ScriptedInput>();
        scripted->format = audio_format(16000, 1, QAudioFormat::Int16);
        // Taken before the move below, after which scripted is empty.
        input = scripted.get();
        ctx = std::make_unique<ApplicationContext>(std::move(scripted));
        jobs = std::make_unique<TranscriptionJobs>(ctx.get(), &runner, &messages, nullptr, nullptr);
        recording = std::make_unique<RecordingController>(ctx.get(), jobs.get(), &messages);
        dictation = std::make_unique<DictationController>(ctx.get(), recording.get(), jobs.get(), &messages, &keys,
                                                          &inserter);
        dictation->set_clock([this] { return now_ms; });
        QObject::connect(dictation.get(), &DictationController::problem, [this](const QString& text) { problems << text; });
        QObject::connect(&messages, &StatusMessages::message_shown, [this](const QString& text, int) { shown << text; });
    }
    // Takes the users down before what they point to: dictation uses recording and jobs, recording
    // uses jobs, and all three use ctx. Left to the member order, runner and messages would be
    // gone before ctx.
    ~Fixture()
    {
        dictation.reset();
        recording.reset();
        jobs.reset();
        ctx.reset();  // waits for background work
    }

    bool recording_now() const { return ctx->recorder->state().kind == RecordingKind::Recording; }
    // Waits for the recorder to open its stream, then feeds 32000 bytes: at 16000 samples a second
    // of two bytes each, that is one second of sound. A failed check leaves only this helper, and
    // the calling test goes on.
    void speak()
    {
        QTRY_VERIFY(input->stream);
        input->stream->feed(QByteArray(32000, '\x03'));
    }
    // Waits for the job, then for what is left in the thread pool, and then delivers the events
    // that these have queued for this thread. The second round handles events posted during the
    // first.
    void settle() const
    {
        QTRY_VERIFY_WITH_TIMEOUT(!jobs->running(), 20000);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // One whole dictation in toggle mode: press, speak, press.
    void dictate()
    {
        emit keys.pressed();
        emit keys.released();
        // Checked without a turn of the event loop: the press itself must start the recording, and
        // the second press must stop it.
        QVERIFY(recording_now());
        speak();
        emit keys.pressed();
        emit keys.released();
        QVERIFY(!recording_now());
        settle();
    }
};

}  // namespace

class DictationControllerTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test, so that no background work reaches into the next one.
    void cleanup() { QVERIFY(QThreadPool::globalInstance()->waitForDone(20000)); }

    void the_key_is_bound_from_the_settings()
    {
        Fixture f;
        QCOMPARE(f.keys.binds, QStringList{"Ctrl+Alt+Space"});
        f.ctx->settings_store->set_flag(&SettingsState::use_dark_theme, true);
        // A change to another setting must not bind the key anew.
        QCOMPARE(f.keys.binds.size(), 1);
        f.ctx->settings_store->set_dictation_shortcut("F8");
        f.ctx->settings_store->set_dictation_shortcut("");
        // Clearing the shortcut is passed on as an empty bind; if it were dropped, F8 would stay
        // taken.
        QCOMPARE(f.keys.binds, (QStringList{"Ctrl+Alt+Space", "F8", ""}));

        QSignalSpy problem(f.dictation.get(), &DictationController::shortcut_problem_changed);
        emit f.keys.bound(QStringLiteral("This shortcut is taken by another application"));
        QCOMPARE(problem.count(), 1);
        QCOMPARE(problem.at(0).at(0).value<std::optional<QString>>(),
                 std::optional<QString>(QStringLiteral("This shortcut is taken by another application")));
    }

    // A key that typing text presses would be taken by the grab while Ambrel types.
    void keys_that_typing_presses_are_refused_data()
    {
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a letter") << "D" << true;
        // Shift alone does not help, since capital letters are typed with it.
        QTest::newRow("a letter with Shift") << "Shift+D" << true;
        QTest::newRow("a digit") << "5" << true;
        QTest::newRow("space") << "Space" << true;
        QTest::newRow("return") << "Return" << true;
        // The rule reaches beyond ASCII: this is a capital E with an acute accent.
        QTest::newRow("an accented letter") << QString::fromUtf8("\u00c9") << true;
        QTest::newRow("a function key") << "F8" << false;
        QTest::newRow("with Ctrl") << "Ctrl+D" << false;
        QTest::newRow("with Alt and Shift") << "Alt+Shift+Space" << false;
        QTest::newRow("with Super") << "Meta+D" << false;
    }
    void keys_that_typing_presses_are_refused()
    {
        QFETCH(QString, shortcut);
        QFETCH(bool, refused);
        Fixture f;
        QSignalSpy problem(f.dictation.get(), &DictationController::shortcut_problem_changed);
        f.ctx->settings_store->set_dictation_shortcut(shortcut);
        // A refused shortcut binds the empty string, so the former key is released and does not
        // stay active behind the new setting.
        QCOMPARE(f.keys.binds.last(), refused ? QString() : shortcut);
        QCOMPARE(problem.count(), refused ? 1 : 0);
        if (refused)
            QVERIFY(problem.at(0).at(0).value<std::optional<QString>>().value().startsWith(
                "Choose a key with Ctrl, Alt or Super: Ambrel types "));
    }

    void a_toggle_dictation_types_into_the_window_focused_at_its_start()
    {
        Fixture f("Grüße aus 東京 🎉");
        QSignalSpy dictating(f.dictation.get(), &DictationController::dictating_changed);
        emit f.keys.pressed();
        emit f.keys.released();
        QVERIFY(f.dictation->dictating());
        // Letting go in toggle mode stops nothing; the focus moves on meanwhile.
        f.inserter.focused = 7;
        f.speak();
        emit f.keys.pressed();
        f.settle();
        QCOMPARE(f.inserter.inserted.size(), 1);
        QCOMPARE(f.inserter.inserted[0].first, QString::fromUtf8("Grüße aus 東京 🎉"));
        // 42 had the focus at the first press, 7 when the text was ready; the earlier one counts.
        QCOMPARE(f.inserter.inserted[0].second, std::optional<quint64>(42));
        // The history has it as any recording.
        QCOMPARE(f.ctx->transcript_store->entries().size(), 1);
        // Once to true at the start and once back to false.
        QCOMPARE(dictating.count(), 2);
        QVERIFY(f.problems.isEmpty());
    }

    void in_hold_mode_letting_go_stops()
    {
        Fixture f;
        f.ctx->settings_store->set_dictation_mode(DictationMode::Hold);
        emit f.keys.pressed();
        QVERIFY(f.recording_now());
        f.speak();
        emit f.keys.pressed();  // a repeat that slipped through changes nothing
        QVERIFY(f.recording_now());
        emit f.keys.released();
        QVERIFY(!f.recording_now());
        f.settle();
        QCOMPARE(f.inserter.inserted.size(), 1);
        QCOMPARE(f.inserter.inserted[0].first, QStringLiteral("Hello there"));
    }

    void a_recording_stopped_in_the_window_is_still_typed()
    {
        Fixture f;
        // Starts a dictation without a key, by the same call for which no shortcut is needed.
        f.dictation->toggle();
        f.speak();
        f.recording->toggle();  // the window's button
        f.settle();
        // The dictation has to notice the end of its recording although it did not stop it itself.
        QCOMPARE(f.inserter.inserted.size(), 1);
        // The window's own recordings are not dictation.
        f.recording->toggle();
        f.speak();
        f.recording->toggle();
        f.settle();
        // Still one: the second recording was started outside dictation, so its text goes nowhere
        // but the history.
        QCOMPARE(f.inserter.inserted.size(), 1);
    }

    void words_run_on_only_into_the_same_window_within_a_minute_data()
    {
        QTest::addColumn<qint64>("later_ms");
        QTest::addColumn<quint64>("second_window");
        QTest::addColumn<QString>("second_text");
        // The leading space separates the new words from those already typed. The limit is
        // exclusive: 59000 ms still runs on, 60000 ms no longer does.
        QTest::newRow("same window, soon") << qint64(59000) << quint64(42) << " Hello there";
        QTest::newRow("same window, a minute on") << qint64(60000) << quint64(42) << "Hello there";
        QTest::newRow("another window") << qint64(1000) << quint64(43) << "Hello there";
    }
    void words_run_on_only_into_the_same_window_within_a_minute()
    {
        QFETCH(qint64, later_ms);
        QFETCH(quint64, second_window);
        QFETCH(QString, second_text);
        Fixture f;
        f.dictate();
        // The clock stands still during dictate(), so the gap between the two dictations is
        // exactly later_ms.
        f.now_ms += later_ms;
        f.inserter.focused = second_window;
        f.dictate();
        QCOMPARE(f.inserter.inserted.size(), 2);
        QCOMPARE(f.inserter.inserted[0].first, QStringLiteral("Hello there"));
        QCOMPARE(f.inserter.inserted[1].first, second_text);
    }

    void without_typing_the_text_is_copied()
    {
        Fixture f;
        // The inserter reports that it only copied, and no window is known; the dictation still
        // succeeds, with a hint to paste.
        f.inserter.how = TextInserter::Inserted::Copied;
        f.inserter.focused.reset();
        f.dictate();
        QCOMPARE(f.inserter.inserted.size(), 1);
        QCOMPARE(f.shown.last(), QStringLiteral("Copied \u2014 paste with Ctrl+V"));
    }

    void what_cannot_be_done_is_said_and_nothing_typed_data()
    {
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("problem");
        QTest::newRow("no model") << "no model"
                                  << "Dictation needs a speech model; download one in Ambrel's settings.";
        // The reason behind the colon is left open here, as the test compares only the beginning
        // of the message.
        QTest::newRow("no microphone") << "no microphone" << "Dictation did not start: ";
        QTest::newRow("a job runs") << "job" << "Dictation did not start: A transcription is still running.";
        QTest::newRow("typing refused") << "refused" << "The text could not be typed: XTest is missing";
        QTest::newRow("nothing heard") << "silence" << "No speech was heard; nothing was typed.";
    }
    void what_cannot_be_done_is_said_and_nothing_typed()
    {
        QFETCH(QString, why);
        QFETCH(QString, problem);
        // An empty model text plays the part of silence: the audio is recorded and transcribed as
        // usual, but no words come out.
        Fixture f(why == "silence" ? "" : "Hello there", why != "no model");
        if (why == "no microphone")
            f.input->format.reset();
        if (why == "refused")
            f.inserter.refuse = QStringLiteral("XTest is missing");
        if (why == "job") {
            f.home.model(DEFAULT_MODEL_NAME, 10, 100);
            f.jobs->import_files({f.home.audio("a.wav")});
            // Makes sure the import is still busy, or the row would not test a dictation during a
            // job.
            QVERIFY(f.jobs->running());
        }
        // These three fail before anything is recorded. The other two record normally and fail
        // only once the transcript is there, so they go through a whole dictate().
        if (why == "no model" || why == "no microphone" || why == "job") {
            f.dictation->toggle();
            QVERIFY(!f.dictation->dictating());
            QVERIFY(!f.recording_now());
        } else {
            f.dictate();
        }
        // In the job row this also lets the import finish, whose text must not be typed either.
        f.settle();
        // Exactly one message: a failure is neither swallowed nor reported twice.
        QCOMPARE(f.problems.size(), 1);
        QVERIFY2(f.problems[0].startsWith(problem), qPrintable(f.problems[0]));
        QVERIFY(f.inserter.inserted.isEmpty());
    }
};

QTEST_MAIN(DictationControllerTest)
#include "test_dictation_controller.moc"
