#include "app/app.h"

#include "context/application_context.h"
#include "ui/main_window.h"
#include "utils/log_categories.h"

#include <QApplication>
#include <cstdio>
#include <exception>
#include <memory>

namespace ambrel {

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
        return 1;
    }

    RecorderWindow window(context.get());
    window.resize(900, 900);
    window.show();
    return QApplication::exec();
}

}  // namespace ambrel
