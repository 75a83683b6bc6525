#include "app/app.h"

#include "context/application_context.h"
#include "ui/main_window.h"
#include "utils/log_categories.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <memory>

namespace ambrel {

QStringList command_line_files(const QStringList& arguments)
{
    QStringList files;
    bool options_ended = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (!options_ended && argument == QLatin1String("--"))
            options_ended = true;
        else if (options_ended || !argument.startsWith(QLatin1Char('-')))
            files.append(argument);
    }
    return files;
}

bool can_show_dialogs(const QString& platform_name)
{
    return platform_name != QLatin1String("offscreen") && platform_name != QLatin1String("minimal");
}

int run(int argc, char** argv)
{
    use_bare_log_format();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ambrel"));

    std::unique_ptr<ApplicationContext> context;
    try {
        context = std::make_unique<ApplicationContext>();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Ambrel could not start: %s\n", error.what());
        // Started from a menu, nobody reads standard error.
        if (can_show_dialogs(QGuiApplication::platformName()))
            QMessageBox::critical(nullptr, QStringLiteral("Ambrel"), QString::fromUtf8(error.what()));
        return 1;
    }

    RecorderWindow window(context.get());
    window.resize(900, 900);
    window.show();
    // As "Open with" and the desktop file's %F pass them, once the window is up.
    const QStringList files = command_line_files(QApplication::arguments());
    if (!files.isEmpty())
        QTimer::singleShot(0, &window, [&window, files] { window.import_files(files); });
    return QApplication::exec();
}

}  // namespace ambrel
