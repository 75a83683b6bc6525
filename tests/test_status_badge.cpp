/*
 * Checks painted output pixel by pixel: each badge test sets up a StatusBadge, renders it through
 * paint() onto a transparent image and reads single pixels or scans them all. Because the image
 * starts transparent, an alpha of 0 means that the badge left the pixel alone. The last test looks
 * at the settings and import icons in the same way, but these arrive as pixmaps and need no
 * widget. The badges are real widgets, so the suite runs under QTEST_MAIN, which provides the
 * application object.
 */
#include "ui/status_badge.h"
#include "view/window_icons.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace ambrel;

namespace {

// The badge as painted on a transparent image.
QImage paint(StatusBadge& badge, QSize size)
{
    badge.resize(size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The empty region stands for the whole widget. The empty flags leave out the window
    // background, which would otherwise fill the transparent image.
    badge.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

}  // namespace

class StatusBadgeTest : public QObject {
    Q_OBJECT
private slots:
    void paints_a_pill_whose_radius_fits_its_height()
    {
        StatusBadge badge;
        badge.set_badge_colors("#ff0000", "transparent", 999);
        const QImage image = paint(badge, QSize(80, 24));
        // Radius 11.5 on the 23-pixel rectangle: the corner stays empty, the
        // middle of each edge is filled right to the edge.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(image.pixelColor(40, 11), QColor("#ff0000"));
        QCOMPARE(image.pixelColor(40, 0).red(), 255);
        QVERIFY(image.pixelColor(1, 11).alpha() > 200);
        // Shrunk by a pixel at the right and the bottom.
        QCOMPARE(image.pixelColor(79, 11).alpha(), 0);
        QCOMPARE(image.pixelColor(40, 23).alpha(), 0);
    }

    void outlines_only_with_a_visible_border_data()
    {
        QTest::addColumn<QString>("border");
        QTest::addColumn<bool>("outlined");
        QTest::newRow("transparent: no outline") << "transparent" << false;
        QTest::newRow("a colour: a 1-pixel outline") << "#0000ff" << true;
    }
    void outlines_only_with_a_visible_border()
    {
        QFETCH(QString, border);
        QFETCH(bool, outlined);
        StatusBadge badge;
        badge.set_badge_colors("#ffffff", border, 4);
        // (30, 0) is the middle of the top edge, far from the corners of radius 4, so it shows the
        // outline if there is one and the fill if not.
        const QColor edge = paint(badge, QSize(60, 30)).pixelColor(30, 0);
        if (outlined)
            QVERIFY2(edge.blue() > edge.red() + 60, qPrintable(edge.name()));
        else
            QCOMPARE(edge, QColor("#ffffff"));
    }

    void nothing_is_painted_without_room()
    {
        StatusBadge badge;
        badge.set_badge_colors("#ff0000", "#0000ff", 8);
        // Less one pixel at the right and the bottom, 1 x 1 leaves a rectangle of 0 x 0.
        const QImage image = paint(badge, QSize(1, 1));
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }

    // The text is painted in its colour inside the padding, whatever style sheet
    // the application sets afterwards.
    void text_colour_and_padding()
    {
        StatusBadge badge;
        badge.setText("READY");
        badge.set_text_color("#123456");
        const QSize bare = badge.sizeHint();
        badge.set_padding(12, 4);
        // Padding counts on both sides: 2 * 12 = 24 wider and 2 * 4 = 8 taller.
        QCOMPARE(badge.sizeHint(), bare + QSize(24, 8));
        qApp->setStyleSheet("QWidget { color: #ff0000; }");
        const QImage image = paint(badge, badge.sizeHint());
        // Taken back before the checks, since a failing one returns at once and would leave the
        // red sheet to the tests that follow.
        qApp->setStyleSheet(QString());
        QCOMPARE(badge.text(), QStringLiteral("READY"));
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Only fully opaque pixels carry the pure colour; those at glyph edges are blended
                // with the transparent ground.
                if (pixel.alpha() == 255) {
                    ++inked;
                    QCOMPARE(pixel, QColor("#123456"));
                    QVERIFY(x >= 12 && x < image.width() - 12 && y >= 4 && y < image.height() - 4);
                }
            }
        QVERIFY(inked > 10);
        QVERIFY(badge.testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    void icons_are_drawn_in_the_given_colour()
    {
        for (const QPixmap& icon : {settings_icon("#ff0000"), import_icon("#ff0000")}) {
            QCOMPARE(icon.size(), QSize(WINDOW_ICON_SIZE, WINDOW_ICON_SIZE));
            const QImage image = icon.toImage();
            int painted = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y).alpha() == 255) {
                        ++painted;
                        QCOMPARE(image.pixelColor(x, y).rgb(), QColor("#ff0000").rgb());
                    }
            // Guards against a blank icon, for which the colour check in the loop would never run.
            QVERIFY(painted > 20);
            QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        }
    }
};

QTEST_MAIN(StatusBadgeTest)
#include "test_status_badge.moc"
