#include "ui/main_window.h"

#include "context/application_context.h"

#include <QLabel>

namespace ambrel {

RecorderWindow::RecorderWindow(ApplicationContext* context, QWidget* parent)
    : QMainWindow(parent), context_(context)
{
    setWindowTitle(QStringLiteral("Ambrel"));
    auto* placeholder = new QLabel(tr("Ambrel"), this);
    placeholder->setObjectName(QStringLiteral("placeholder"));
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
}

}  // namespace ambrel
