#pragma once

#include <QString>
#include <QWidget>

namespace ambrel {

// Sets a style sheet only when it differs. Qt re-polishes the widget and all its
// descendants on every setStyleSheet, even with the same text, which makes
// re-theming a long list cost far more than it shows.
inline void restyle(QWidget* widget, const QString& sheet)
{
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

}  // namespace ambrel
