#include "context/application_context.h"
#include "native/whisper_cpp_runtime.h"
#include "native/whisper_runtime_error.h"
#include "services/whisper_engine.h"
#include "services/whisper_model_manager.h"
#include "support/scoped_env.h"
#include "support/standin_script.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace ambrel;

class ApplicationContextTest : public QObject {
    Q_OBJECT
private slots:
    void builds_its_services_as_children()
    {
        QTemporaryDir root;
        const QString libs = root.filePath("libs");
        test::install_standin_set(libs);
        test::ScopedEnv data("XDG_DATA_HOME", root.filePath("data").toUtf8());
        test::ScopedEnv cache("XDG_CACHE_HOME", root.filePath("cache").toUtf8());
        test::ScopedEnv lib_dir("AMBREL_WHISPER_LIB_DIR", libs.toUtf8());

        ApplicationContext context;
        QCOMPARE(context.paths.base_dir, root.filePath("data/Ambrel"));
        QCOMPARE(context.model_manager->parent(), &context);
        QCOMPARE(context.engine->parent(), &context);
        QCOMPARE(context.model_manager->models_dir(), context.paths.models_dir);
        // Shipped models lie in "models" beside the executable's folder (the build tree's
        // bin/ here), and the model manager looks there.
        const QString beside_bin = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../models");
        QCOMPARE(QDir::cleanPath(context.bundled_dir), beside_bin);
        QCOMPARE(QDir::cleanPath(context.model_manager->bundled_dir()), beside_bin);
        QCOMPARE(context.engine->runtime().library_dir(), libs);
        QCOMPARE(context.engine->status().kind, WhisperRuntimeKind::Idle);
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
