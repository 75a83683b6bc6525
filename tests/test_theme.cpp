/*
 * Pins the two themes to their exact values and checks what is derived from them: font fragments,
 * the QPalette and the application style sheet. roles() flattens a palette into a list, so that
 * one loop can check the format of the colours and one comparison their values. A change to a
 * token or colour therefore has to be made here as well. Theme lookups are compared by address,
 * because get_theme() and theme_for() are expected to return the shared objects and not copies.
 */
#include "theme/app_style_sheet.h"
#include "theme/theme_palette.h"
#include "theme/themes.h"

#include <QColor>
#include <QFont>
#include <QRegularExpression>
#include <QtTest>

using namespace ambrel;

namespace {

// The order is that of the literal lists in palettes(), and the length is checked as 14, so a new
// role has to be added in all three places.
QStringList roles(const Palette& p)
{
    return {p.background, p.surface,    p.surface_alt, p.primary, p.primary_strong,
            p.accent,     p.text,       p.text_muted,  p.border,  p.success,
            p.danger,     p.chip_background, p.chip_active_background, p.chip_active_text};
}

}  // namespace

class ThemeTest : public QObject {
    Q_OBJECT
private slots:
    void get_theme_returns_the_shared_instances()
    {
        QCOMPARE(&get_theme(false), &LIGHT_THEME);
        QCOMPARE(&get_theme(true), &DARK_THEME);
        QCOMPARE(get_theme(false).mode, QStringLiteral("light"));
        QCOMPARE(get_theme(true).mode, QStringLiteral("dark"));
        QVERIFY(get_theme(true).is_dark());
        QVERIFY(!get_theme(false).is_dark());
    }

    void themes_share_everything_but_the_palette()
    {
        for (const Theme* theme : {&LIGHT_THEME, &DARK_THEME}) {
            QCOMPARE(theme->shapes, SHAPES);
            QCOMPARE(theme->spacing, SPACING);
            QCOMPARE(theme->typography, TYPOGRAPHY);
        }
        QVERIFY(LIGHT_THEME.palette != DARK_THEME.palette);
    }

    void tokens()
    {
        QCOMPARE(SHAPES, (Shapes{8, 16, 24, 999}));
        QCOMPARE(SPACING, (Spacing{2, 4, 8, 12, 16, 24, 28}));
        QCOMPARE(TYPOGRAPHY.title, (TextStyle{28, 700}));
        QCOMPARE(TYPOGRAPHY.subtitle, (TextStyle{18, 600}));
        QCOMPARE(TYPOGRAPHY.body, (TextStyle{16, 400}));
        QCOMPARE(TYPOGRAPHY.label, (TextStyle{14, 600}));
        QCOMPARE(TYPOGRAPHY.caption, (TextStyle{12, 500}));
    }

    void every_role_is_a_lower_case_hex_colour_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void every_role_is_a_lower_case_hex_colour()
    {
        QFETCH(bool, dark);
        // Exactly six lower-case digits: #2F5A46 or the short #fff would fail here, though QColor
        // accepts both.
        const QRegularExpression hex(QStringLiteral("^#[0-9a-f]{6}$"));
        const QStringList values = roles(get_theme(dark).palette);
        QCOMPARE(values.size(), 14);
        for (const QString& value : values) {
            QVERIFY2(hex.match(value).hasMatch(), qPrintable(value));
            QVERIFY(QColor(value).isValid());
        }
    }

    void palettes()
    {
        const Palette& l = LIGHT_THEME.palette;
        const Palette& d = DARK_THEME.palette;
        QCOMPARE(roles(l), (QStringList{"#e6d4b5", "#f3e6cf", "#f7ecd8", "#2f5a46", "#234233", "#c48435", "#26352c",
                                        "#70664f", "#d6c7ab", "#3f7a5d", "#d32f2f", "#f3e6cf", "#2f5a46", "#f7ecd8"}));
        QCOMPARE(roles(d), (QStringList{"#111a16", "#16231d", "#1c2d24", "#2f5a46", "#234233", "#d49a3a", "#f2e5cc",
                                        "#b3a482", "#284134", "#6cb48a", "#d32f2f", "#16231d", "#2f5a46", "#f3e6cf"}));
        // Chips share the surface colour in each theme, so changing one of the pair alone fails
        // here.
        QCOMPARE(l.chip_background, l.surface);
        QCOMPARE(d.chip_background, d.surface);
    }

    void body_fragment_is_the_same_in_both_themes()
    {
        QCOMPARE(font_css(LIGHT_THEME.typography.body), QStringLiteral("font-size: 16px; font-weight: 400;"));
        QCOMPARE(font_css(DARK_THEME.typography.body), font_css(LIGHT_THEME.typography.body));
        // 18 is the subtitle token's size, and DemiBold is Qt's name for its weight of 600.
        const QFont font = styled_font(QFont(), TYPOGRAPHY.subtitle);
        QCOMPARE(font.pointSize(), 18);
        QCOMPARE(font.weight(), QFont::DemiBold);
    }

    // Painted widgets find their theme again from the palette they are given, and
    // the one sheet names no value it was not given (Qt would drop such a rule
    // without a word).
    void palette_and_sheet_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void palette_and_sheet()
    {
        QFETCH(bool, dark);
        const Theme& theme = get_theme(dark);
        const QPalette palette = theme_palette(theme);
        QCOMPARE(&theme_for(palette), &theme);
        QCOMPARE(palette.color(QPalette::Window), QColor(theme.palette.background));
        QCOMPARE(palette.color(QPalette::Text), QColor(theme.palette.text));
        QCOMPARE(palette.color(QPalette::Disabled, QPalette::Text), QColor(theme.palette.text_muted));
        const QString sheet = app_style_sheet(theme);
        // Matches a placeholder such as {surface_alt} that was left unfilled; a real rule block
        // has colons, spaces or line breaks between its braces and is passed over.
        const QRegularExpressionMatch left = QRegularExpression(QStringLiteral(R"(\{[a-z_]+\})")).match(sheet);
        QVERIFY2(!left.hasMatch(), qPrintable(left.captured()));
        // Unequal counts mean that a block was left open, which could swallow the rules after it.
        QCOMPARE(sheet.count(QLatin1Char('{')), sheet.count(QLatin1Char('}')));
    }
};

QTEST_MAIN(ThemeTest)
#include "test_theme.moc"
