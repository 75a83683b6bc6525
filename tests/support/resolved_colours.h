#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace ambrel::test {

// What the application's style sheet and palette resolve for a widget, as it paints.
inline QColor fill_of(QWidget* widget)
{
    widget->ensurePolished();
    return widget->palette().color(QPalette::Button);
}

inline QColor text_of(QWidget* widget)
{
    widget->ensurePolished();
    return widget->palette().color(QPalette::WindowText);
}

}  // namespace ambrel::test
