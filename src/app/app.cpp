#include "app/app.h"

#include "app/command_line.h"
#include "app/instance_lock.h"
#include "app/private_folder.h"
#include "app/single_instance.h"
#include "context/application_context.h"
#include "dictation/platform_dictation.h"
#include "view/app_icon.h"
#include "controllers/application_core.h"
#include "ui/main_window.h"
#include "ui/qt_window_dialogs.h"
#include "utils/app_paths.h"
#include "utils/log_categories.h"
#include "utils/console.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <memory>

namespace ambrel {
namespace {

constexpr auto RECORDINGS_LOCK_NAME = "recordings.lock";

void report_start_failure(const QString& message)
{
    print(stderr, QStringLiteral("Ambrel could not start: %1\n").arg(message));
    // Started from a menu, nobody reads standard error.
    if (can_show_dialogs(QGuiApplication::platformName()))
        QMessageBox::critical(nullptr, QStringLiteral("Ambrel"), message);
}

}  // namespace

bool can_show_dialogs(const QString& platform_name)
{
    return platform_name != QLatin1String("offscreen") && platform_name != QLatin1String("minimal");
}

int run(int argc, char** argv)
{
    QStringList raw_arguments;
    for (int i = 0; i < argc; ++i)
        raw_arguments << QString::fromLocal8Bit(argv[i]);
    // Answered before Qt looks for a display, so they work on any terminal.
    switch (early_request(raw_arguments)) {
    case EarlyRequest::Help:
        print(stdout, help_text());
        return 0;
    case EarlyRequest::Version:
        print(stdout, version_text());
        return 0;
    case EarlyRequest::None:
        break;
    }

    use_bare_log_format();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ambrel"));
    QApplication::setApplicationVersion(QStringLiteral(AMBREL_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(AMBREL_APP_ID));
    QApplication::setWindowIcon(app_icon());

    // Qt has taken its own options out of argv by now, as out of arguments().
    QList<QByteArray> raw_after_qt;
    for (int i = 0; i < argc; ++i)
        raw_after_qt << QByteArray(argv[i]);
    const CommandLine line = parse_command_line(QApplication::arguments(), QDir::currentPath(), raw_after_qt);
    if (!line.error.isEmpty()) {
        print(stderr, QStringLiteral("ambrel: %1\nTry 'ambrel --help' for more information.\n").arg(line.error));
        return 2;
    }
    for (const QString& name : line.unreadable) {
        print(stderr, QStringLiteral("ambrel: %1: the file's name is not valid UTF-8, so Ambrel cannot open it; "
                                     "rename the file and try again.\n")
                          .arg(name));
    }

    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<InstanceLock> recordings_lock;
    std::unique_ptr<ApplicationContext> context;
    try {
        const AppPaths paths = AppPaths::resolve();
        const Outcome<QString> private_dir = private_folder(qEnvironmentVariable("XDG_RUNTIME_DIR"), paths.temp_dir);
        if (!private_dir)
            print(stderr, QStringLiteral("ambrel: %1\n").arg(private_dir.error()));
        instance = std::make_unique<SingleInstance>(
            SingleInstance::lock_path(paths.base_dir),
            private_dir ? SingleInstance::socket_path(*private_dir, paths.base_dir) : QString());
        const Outcome<SingleInstance::Claim> claim =
            line.toggle_dictation ? instance->claim_for_dictation() : instance->claim(line.files);
        if (!claim) {
            report_start_failure(claim.error());
            return 1;
        }
        if (*claim == SingleInstance::Claim::HandedOver)
            return 0;
        // Two windows with separate histories may share a cache folder; only the
        // first one takes over what earlier runs left there, never what the other writes.
        recordings_lock = std::make_unique<InstanceLock>(QDir(paths.temp_dir).filePath(RECORDINGS_LOCK_NAME));
        const Outcome<InstanceLock::Taken> taken = recordings_lock->take();
        if (!taken)
            print(stderr, QStringLiteral("ambrel: %1\n").arg(taken.error()));
        if (!taken || *taken != InstanceLock::Taken::Ours)
            recordings_lock.reset();
        context = std::make_unique<ApplicationContext>();
    } catch (const std::exception& error) {
        report_start_failure(QString::fromUtf8(error.what()));
        return 1;
    }

    auto dialogs = std::make_unique<QtWindowDialogs>();
    QtWindowDialogs* window_dialogs = dialogs.get();
    ApplicationCore core(context.get(), std::move(dialogs), platform_dictation(QGuiApplication::platformName()));
    RecorderWindow window(&core);
    window_dialogs->set_parent(&window);
    window.resize(900, 900);
    // Started by the desktop's dictation key: the dictation starts before the window
    // shows, while the focus is still where the text is to go.
    if (line.toggle_dictation)
        core.toggle_dictation();
    window.show();
    // Queued behind the first paint's events; the load itself runs on the pool.
    QTimer::singleShot(0, &core, &ApplicationCore::preload_model);
    QTimer::singleShot(0, &core, &ApplicationCore::check_computer_sound);
    if (recordings_lock)
        core.recover_unfinished_recordings();
    // Later starts ("Open with" while running) queue their files like any import.
    QObject::connect(instance.get(), &SingleInstance::files_received, &window,
                     [&window, &core](const QStringList& files) {
                         window.bring_to_front();
                         if (!files.isEmpty())
                             core.import_files(files);
                     });
    // The desktop's key for it may call this too; the window stays where it is, so
    // the focus stays in the application that gets the text.
    QObject::connect(instance.get(), &SingleInstance::dictation_toggled, &core, &ApplicationCore::toggle_dictation);
    // Teardown can take seconds; files handed over meanwhile would never be imported.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, instance.get(), &SingleInstance::stop_listening);
    // As "Open with" and the desktop file's %F pass them, once the window is up.
    if (!line.files.isEmpty())
        QTimer::singleShot(0, &core, [&core, files = line.files] { core.import_files(files); });
    return QApplication::exec();
}

}  // namespace ambrel
