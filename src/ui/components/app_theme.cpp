#include "ui/components/app_theme.h"

#include "theme/app_style_sheet.h"
#include "theme/theme_palette.h"

#include <QApplication>
#include <QWidget>

namespace ambrel {

void use_theme(const Theme& theme, QWidget* scope)
{
    // The palette first: the sheet's palette() colours are read when it polishes.
    const QPalette palette = theme_palette(theme);
    const QString sheet = app_style_sheet(theme);
    if (scope) {
        scope->setPalette(palette);
        scope->setStyleSheet(sheet);
        return;
    }
    QApplication::setPalette(palette);
    if (qApp->styleSheet() != sheet)
        qApp->setStyleSheet(sheet);
}

}  // namespace ambrel
