/*
 * Draws the application icon from one list of filled vector shapes, as raster images painted with
 * QPainter and as an SVG document written as text. Both forms walk app_icon_shapes() in order, so
 * later shapes lie over earlier ones, and both shade a two-coloured shape from top to bottom of
 * its own bounds. A change to the list therefore reaches both. The QIcon is put together from the
 * raster form.
 */
#include "view/app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace ambrel {
namespace {

QPainterPath rounded(qreal x, qreal y, qreal width, qreal height, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, width, height), radius, radius);
    return path;
}

// QString::number() ignores the locale, so the decimal point is a dot, as SVG needs: 43.456 gives
// "43.46".
QString number(qreal value)
{
    // Two decimals are finer than any pixel; 'g' drops the trailing zeros.
    return QString::number(qRound(value * 100) / 100.0, 'g', 6);
}

QString svg_path_data(const QPainterPath& path)
{
    QString d;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            // A new subpath closes the one before it; the last one is closed at the return.
            if (i > 0)
                d += QStringLiteral("Z");
            d += QStringLiteral("M%1 %2").arg(number(e.x), number(e.y));
            break;
        case QPainterPath::LineToElement:
            d += QStringLiteral("L%1 %2").arg(number(e.x), number(e.y));
            break;
        // A cubic curve takes three elements: this one is the first control point, the next two
        // hold the second control point and the end. The i += 2 below steps over those two.
        case QPainterPath::CurveToElement: {
            const QPainterPath::Element c2 = path.elementAt(i + 1);
            const QPainterPath::Element end = path.elementAt(i + 2);
            d += QStringLiteral("C%1 %2 %3 %4 %5 %6")
                     .arg(number(e.x), number(e.y), number(c2.x), number(c2.y), number(end.x), number(end.y));
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    return d + QStringLiteral("Z");
}

}  // namespace

QList<AppIconShape> app_icon_shapes()
{
    QList<AppIconShape> shapes;
    shapes.append({rounded(16, 16, 224, 224, 52), QColor(0x3d, 0x7a, 0x5f), QColor(0x23, 0x42, 0x33)});
    // Sound: three bars of different heights around the middle line.
    const QColor amber_top(0xf0, 0xbb, 0x5c);
    const QColor amber_bottom(0xd4, 0x9a, 0x3a);
    const qreal bar_heights[] = {64, 120, 84};
    for (int i = 0; i < 3; ++i) {
        const qreal height = bar_heights[i];
        // Centred on y = 128: the bar of height 120 runs from 68 to 188. Radius 9 is half the
        // width, which makes the ends semicircles.
        shapes.append({rounded(43 + 30 * i, 128 - height / 2, 18, height, 9), amber_top, amber_bottom});
    }
    // Text: three lines of different lengths.
    const QColor cream(0xf6, 0xf1, 0xe6);
    const qreal line_widths[] = {74, 58, 66};
    // The lines start at y = 89, 119 and 149, so the block from 89 to 167 is centred on 128 like
    // the bars.
    for (int i = 0; i < 3; ++i)
        shapes.append({rounded(140, 89 + 30 * i, line_widths[i], 18, 9), cream, cream});
    return shapes;
}

QImage render_app_icon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; the corners outside the shapes must be cleared.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / qreal(APP_ICON_BOX), size / qreal(APP_ICON_BOX));
    painter.setPen(Qt::NoPen);
    for (const AppIconShape& shape : app_icon_shapes()) {
        const QRectF bounds = shape.path.boundingRect();
        QLinearGradient gradient(bounds.topLeft(), bounds.bottomLeft());
        gradient.setColorAt(0, shape.top);
        gradient.setColorAt(1, shape.bottom);
        painter.fillPath(shape.path, gradient);
    }
    return image;
}

QByteArray app_icon_svg()
{
    QString defs;
    QString body;
    int index = 0;
    for (const AppIconShape& shape : app_icon_shapes()) {
        QString fill = shape.top.name();
        // index counts plain shapes too, so ids stay unique but may have gaps: the tile and bars
        // use fill0 to fill3, the text lines none.
        if (shape.top != shape.bottom) {
            const QRectF bounds = shape.path.boundingRect();
            fill = QStringLiteral("url(#fill%1)").arg(index);
            // userSpaceOnUse makes y1 and y2 coordinates of the drawing, not fractions of the
            // shape; the tallest bar gets 68 and 188.
            defs += QStringLiteral("    <linearGradient id=\"fill%1\" x1=\"0\" y1=\"%2\" x2=\"0\" y2=\"%3\" "
                                   "gradientUnits=\"userSpaceOnUse\">\n"
                                   "      <stop offset=\"0\" stop-color=\"%4\"/>\n"
                                   "      <stop offset=\"1\" stop-color=\"%5\"/>\n"
                                   "    </linearGradient>\n")
                        .arg(index)
                        .arg(number(bounds.top()), number(bounds.bottom()), shape.top.name(), shape.bottom.name());
        }
        body += QStringLiteral("  <path fill=\"%1\" d=\"%2\"/>\n").arg(fill, svg_path_data(shape.path));
        ++index;
    }
    // The box size fills every %1 first; defs and body then go in together, so neither is searched
    // for the other's marker.
    const QString svg = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
                                       "viewBox=\"0 0 %1 %1\">\n"
                                       "  <defs>\n%2  </defs>\n%3</svg>\n")
                            .arg(APP_ICON_BOX)
                            .arg(defs, body);
    return svg.toUtf8();
}

QIcon app_icon()
{
    QIcon icon;
    // Each size is drawn from the shapes, not scaled from a larger image. QPixmap needs a
    // QGuiApplication, so one must exist before this call.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(render_app_icon(size)));
    return icon;
}

}  // namespace ambrel
