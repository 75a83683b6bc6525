#include "context/application_context.h"
#include "native/whisper_cpp_runtime.h"
#include "native/whisper_runtime_error.h"
#include "services/whisper_engine.h"
#include "services/whisper_model_manager.h"
#include "services/whisper_transcriber.h"
#include "stores/settings_store.h"
#include "stores/transcript_store.h"
#include "support/scoped_env.h"
#include "support/test_files.h"
#include "support/standin_script.h"

#include <QCoreApplication>
#include <QDir>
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
};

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
        // Shipped models lie in "models" beside the executable's folder (the build tree's
        // bin/ here), and the model manager looks there.
        const QString beside_bin = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../models");
        QCOMPARE(QDir::cleanPath(context.bundled_dir), beside_bin);
        QCOMPARE(QDir::cleanPath(context.model_manager->bundled_dir()), beside_bin);
        QCOMPARE(context.engine->runtime().library_dir(), home.libs);
        QCOMPARE(context.engine->status().kind, WhisperRuntimeKind::Idle);
        for (QObject* member : std::initializer_list<QObject*>{context.settings_store, context.transcript_store,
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

        context.settings_store->set_use_dark_theme(false);
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();  // quits at once, long before the delayed write
        QVERIFY(test::read_file(base + "/settings.json").contains(R"("use_dark_theme": false)"));
    }

    void missing_libraries_end_construction()
    {
        QTemporaryDir root;
        test::ScopedEnv data("XDG_DATA_HOME", root.filePath("data").toUtf8());
        test::ScopedEnv cache("XDG_CACHE_HOME", root.filePath("cache").toUtf8());
        test::ScopedEnv lib_dir("AMBREL_WHISPER_LIB_DIR", root.filePath("none").toUtf8());
        QVERIFY_THROWS_EXCEPTION(WhisperRuntimeError, ApplicationContext());
    }
};

QTEST_GUILESS_MAIN(ApplicationContextTest)
#include "test_application_context.moc"
