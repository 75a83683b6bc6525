#pragma once

#include <QString>
#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace ambrel {

// Sets a style sheet only when it differs. Qt re-polishes the widget and all its
// descendants on every setStyleSheet, even with the same text.
inline void restyle(QWidget* widget, const QString& sheet)
{
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

// Sets a dynamic property the application's style sheet keys on and, when it
// changed, re-polishes the widget and its descendants: Qt matches property
// selectors only when a widget is polished, and rules such as
// `QFrame[active="true"] QLabel` reach the children too.
inline void set_style_property(QWidget* widget, const char* name, const QVariant& value)
{
    if (widget->property(name) == value)
        return;
    widget->setProperty(name, value);
    QStyle* style = widget->style();
    style->unpolish(widget);
    style->polish(widget);
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        child->style()->unpolish(child);
        child->style()->polish(child);
    }
    widget->update();
}

}  // namespace ambrel
