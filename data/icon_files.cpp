// Writes the application icon for installation: icon_files DIR writes
// DIR/hicolor/scalable/apps/ID.svg and DIR/hicolor/NxN/apps/ID.png.
#include "view/app_icon.h"

#include <QDir>
#include <QFile>
#include <cstdio>

int main(int argc, char** argv)
{
    // The program's own name counts as the first argument, so two operands make argc 3. Status 2
    // means wrong usage, status 1 a failed write.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR ICON_NAME\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QString name = QString::fromLocal8Bit(argv[2]);
    const auto fail = [](const QString& path) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return 1;
    };

    const QString svg_dir = out.filePath(QStringLiteral("hicolor/scalable/apps"));
    QFile svg(svg_dir + QLatin1Char('/') + name + QStringLiteral(".svg"));
    // The order matters: open() does not create missing folders, so mkpath() runs first, and it
    // also succeeds when the folder exists. Comparing the byte count catches a short write as well
    // as the -1 of an error.
    if (!QDir().mkpath(svg_dir) || !svg.open(QIODevice::WriteOnly)
        || svg.write(ambrel::app_icon_svg()) != ambrel::app_icon_svg().size())
        return fail(svg.fileName());
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // Both %1 marks take the one argument, so 22 gives hicolor/22x22/apps.
        const QString dir = out.filePath(QStringLiteral("hicolor/%1x%1/apps").arg(size));
        const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
        if (!QDir().mkpath(dir) || !ambrel::render_app_icon(size).save(path, "PNG"))
            return fail(path);
    }
    return 0;
}
