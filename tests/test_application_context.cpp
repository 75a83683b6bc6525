#include "context/application_context.h"
#include "context/live_preview_options.h"
#include "services/audio_recorder.h"
#include "services/live_transcription_service.h"
#include "native/whisper_cpp_runtime.h"
#include "native/whisper_runtime_error.h"
#include "services/whisper_engine.h"
#include "services/whisper_model_manager.h"
#include "services/whisper_transcriber.h"
#include "catalogue/speech_models.h"
#include "stores/settings_store.h"
#include "stores/transcript_store.h"
#include "support/scoped_env.h"
#include "support/test_files.h"
#include "support/standin_script.h"

#include <QThread>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace ambrel;

namespace {

// Per-user folders in a temporary home, and the stand-in speech libraries found
// through the environment.
struct Home {
    QTemporaryDir root;
    const QString libs = root.filePath("libs");
    test::ScopedEnv data{"XDG_DATA_HOME", root.filePath("data").toUtf8()};
    test::ScopedEnv cache{"XDG_CACHE_HOME", root.filePath("cache").toUtf8()};
    test::ScopedEnv lib_dir{"AMBREL_WHISPER_LIB_DIR", libs.toUtf8()};

    Home() { test::install_standin_set(libs); }

    // A model under the default name that says `text`, taking `delay_ms` per step.
    void default_model(const QByteArray& text, int steps = 1, int delay_ms = 0) const
    {
        test::Script script;
        script.segments = {{0, 100, " " + text}};
        script.progress = QList<int>(steps, 50);
        script.delay_ms = delay_ms;
        test::write_model(root.filePath("data/Ambrel/whisper-models/") + DEFAULT_MODEL_NAME, script);
    }
};

// Fires the live preview's tick at once and waits until its pass has been handled.
void tick_and_settle(ApplicationContext& context)
{
    auto* timer = context.live_transcriber->findChild<QTimer*>("live_preview_tick");
    QVERIFY(timer);
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
}

// A second of quiet 16 kHz mono 16-bit audio.
const QByteArray kSecond(32000, '\x01');

}  // namespace

class ApplicationContextTest : public QObject {
    Q_OBJECT
private slots:
    void builds_its_services_as_children()
    {
        const Home home;
        ApplicationContext context;
        QCOMPARE(context.paths.base_dir, home.root.filePath("data/Ambrel"));
        QCOMPARE(context.model_manager->parent(), &context);
        QCOMPARE(context.engine->parent(), &context);
        QCOMPARE(context.model_manager->models_dir(), context.paths.models_dir);
        // Shipped models lie in "share/ambrel/models" beside the executable's folder (the
        // build tree's bin/ here), and the model manager looks there.
        const QString beside_bin = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/ambrel/models");
        QCOMPARE(QDir::cleanPath(context.bundled_dir), beside_bin);
        QCOMPARE(QDir::cleanPath(context.model_manager->bundled_dir()), beside_bin);
        QCOMPARE(context.engine->runtime().library_dir(), home.libs);
        QCOMPARE(context.engine->status().kind, WhisperRuntimeKind::Idle);
        for (QObject* member : std::initializer_list<QObject*>{context.settings_store, context.transcript_store,
                                                                context.recorder, context.live_transcriber,
                                                                context.transcriber})
            QCOMPARE(member->parent(), &context);
    }

    // The stores are loaded by the time the context exists, and a settings change
    // still waiting for its delayed write is written when the application quits.
    void stores_are_loaded_and_settings_saved_at_quit()
    {
        const Home home;
        const QString base = home.root.filePath("data/Ambrel");
        QVERIFY(test::write_file(base + "/transcripts.json", R"([{"id": "tx-1", "created_at": 5, "text": "kept"}])"));
        QVERIFY(test::write_file(base + "/settings.json", R"({"use_dark_theme": true})"));

        ApplicationContext context;
        QCOMPARE(context.transcript_store->entries().size(), 1);
        QCOMPARE(context.transcript_store->entries().at(0).text, QStringLiteral("kept"));
        QVERIFY(context.settings_store->state().use_dark_theme);

        context.settings_store->set_flag(&SettingsState::use_dark_theme, false);
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();  // quits at once, long before the delayed write
        QVERIFY(test::read_file(base + "/settings.json").contains(R"("use_dark_theme": false)"));
    }

    void live_preview_options_follow_the_settings_data()
    {
        QTest::addColumn<std::optional<QString>>("preferred");
        QTest::addColumn<QString>("model");
        QTest::addColumn<std::optional<QString>>("language");
        QTest::addColumn<bool>("translates");  // the setting is on
        QTest::newRow("absent") << std::optional<QString>() << DEFAULT_MODEL_NAME << std::optional<QString>() << true;
        QTest::newRow("empty") << std::optional<QString>(QString()) << DEFAULT_MODEL_NAME << std::optional<QString>()
                               << true;
        QTest::newRow("chosen, in German") << std::optional<QString>("ggml-base.bin") << QStringLiteral("ggml-base.bin")
                                           << std::optional<QString>("de") << true;
        // The setting waits for a model that translates.
        QTest::newRow("Parakeet") << std::optional<QString>(PARAKEET_MODEL_NAME) << PARAKEET_MODEL_NAME
                                  << std::optional<QString>("de") << false;
    }

    void live_preview_options_follow_the_settings()
    {
        QFETCH(std::optional<QString>, preferred);
        QFETCH(QString, model);
        QFETCH(std::optional<QString>, language);
        QFETCH(bool, translates);
        SettingsState settings;
        settings.language = language;
        // No more threads than processors: the library's workers would wait on each other.
        settings.whisper_threads = 1000;
        settings.preferred_model_name = preferred;
        settings.translate_to_english = true;
        settings.warmup_prompt = QStringLiteral("Names: Quill.");
        const WhisperLoadOptions options = live_preview_options(settings);
        QCOMPARE(options.threads, QThread::idealThreadCount());
        QCOMPARE(options.preferred_model, std::optional<QString>(model));
        QCOMPARE(options.translate, translates);
        QCOMPARE(options.language, language);
        QCOMPARE(options.prompt, settings.warmup_prompt);
    }

    // Each preview pass uses the settings as they are when it starts, a change made
    // while recording included.
    void live_preview_passes_follow_the_settings()
    {
        const Home home;
        home.default_model("hello");
        ApplicationContext context;
        context.settings_store->set_whisper_threads(2);
        context.live_transcriber->start();
        context.live_transcriber->on_chunk(kSecond);
        tick_and_settle(context);
        QCOMPARE(context.live_transcriber->state().text, QStringLiteral("hello"));
        const test::StandinInspector seen(context.engine->runtime().lib());
        QCOMPARE(seen.full_int("n_threads"), 2);
        QCOMPARE(seen.full_int("translate"), 0);
        QCOMPARE(seen.full_text("language"), std::nullopt);

        context.settings_store->set_whisper_threads(1);
        context.settings_store->set_flag(&SettingsState::translate_to_english, true);
        context.settings_store->set_language(QStringLiteral("de"));
        tick_and_settle(context);
        QCOMPARE(seen.full_int("n_threads"), 1);
        QCOMPARE(seen.full_int("translate"), 1);
        QCOMPARE(seen.full_text("language"), std::optional<QByteArray>("de"));
    }

    // Closing while a pass is still running ends the pass through its abort check
    // instead of destroying the engine under it or waiting it out.
    void closing_stops_background_passes()
    {
        const Home home;
        home.default_model("slow", 200, 100);  // 20 s unless aborted
        auto context = std::make_unique<ApplicationContext>();
        context->live_transcriber->start();
        context->live_transcriber->on_chunk(kSecond);
        auto* timer = context->live_transcriber->findChild<QTimer*>("live_preview_tick");
        QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
        QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 1);

        QElapsedTimer clock;
        clock.start();
        context.reset();
        QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
        QVERIFY2(clock.elapsed() < ApplicationContext::SHUTDOWN_WAIT_MS, "the pass was waited out, not stopped");
    }

    void unusable_libraries_end_construction()
    {
        QTemporaryDir root;
        test::ScopedEnv data("XDG_DATA_HOME", root.filePath("data").toUtf8());
        test::ScopedEnv cache("XDG_CACHE_HOME", root.filePath("cache").toUtf8());
        // Libraries that load but are too old end the search before the ones the
        // build bundles are reached.
        test::install_standin_set(root.filePath("old"), false, "old");
        test::ScopedEnv lib_dir("AMBREL_WHISPER_LIB_DIR", root.filePath("old").toUtf8());
        QVERIFY_THROWS_EXCEPTION(WhisperRuntimeError, ApplicationContext());
    }
};

QTEST_GUILESS_MAIN(ApplicationContextTest)
#include "test_application_context.moc"
