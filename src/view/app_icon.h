#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPainterPath>

namespace ambrel {

// The application's icon: sound bars turning into lines of text on a rounded
// green square. One drawing gives the window icon, the installed PNGs and the SVG.
struct AppIconShape {
    QPainterPath path;  // in a 256 × 256 box
    QColor top;         // filled with a vertical gradient from top to bottom of its bounds
    QColor bottom;
};

inline constexpr int APP_ICON_BOX = 256;

QList<AppIconShape> app_icon_shapes();

// The icon at `size` × `size` pixels, transparent around the square.
QImage render_app_icon(int size);

// The same drawing as a standalone SVG document.
QByteArray app_icon_svg();

// Every usual size, for the window and the task bar.
QIcon app_icon();

}  // namespace ambrel
