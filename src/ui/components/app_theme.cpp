#include "ui/components/app_theme.h"

#include "theme/app_style_sheet.h"
#include "theme/theme_palette.h"

#include <QApplication>

namespace ambrel {

void use_theme(const Theme& theme)
{
    // The palette first: the sheet's palette() colours are read when it polishes.
    QApplication::setPalette(theme_palette(theme));
    const QString sheet = app_style_sheet(theme);
    if (qApp->styleSheet() != sheet)
        qApp->setStyleSheet(sheet);
}

}  // namespace ambrel
