/*
 * Defines the light and dark themes as two constant objects that differ in mode and palette and
 * share one set of shapes, spacing and typography. get_theme() picks one of them by flag, while
 * font_css() and styled_font() turn a single text style into a style-sheet fragment or a QFont.
 */
#include "theme/themes.h"

#include <QFont>

namespace ambrel {

// The chip colours repeat others of the palette as separate literals: chip_background equals
// surface and chip_active_background equals primary. A change to one of a pair does not reach the
// other.
const Theme LIGHT_THEME{
    .mode = QStringLiteral("light"),
    .palette =
        {
            .background = QStringLiteral("#e6d4b5"),
            .surface = QStringLiteral("#f3e6cf"),
            .surface_alt = QStringLiteral("#f7ecd8"),
            .primary = QStringLiteral("#2f5a46"),
            .primary_strong = QStringLiteral("#234233"),
            .accent = QStringLiteral("#c48435"),
            .text = QStringLiteral("#26352c"),
            .text_muted = QStringLiteral("#70664f"),
            .border = QStringLiteral("#d6c7ab"),
            .success = QStringLiteral("#3f7a5d"),
            .danger = QStringLiteral("#d32f2f"),
            .chip_background = QStringLiteral("#f3e6cf"),
            .chip_active_background = QStringLiteral("#2f5a46"),
            .chip_active_text = QStringLiteral("#f7ecd8"),
        },
    .shapes = SHAPES,
    .spacing = SPACING,
    .typography = TYPOGRAPHY,
};

// Both primaries, danger and the active chip's background have the light theme's values; the other
// colours are the dark theme's own.
const Theme DARK_THEME{
    .mode = QStringLiteral("dark"),
    .palette =
        {
            .background = QStringLiteral("#111a16"),
            .surface = QStringLiteral("#16231d"),
            .surface_alt = QStringLiteral("#1c2d24"),
            .primary = QStringLiteral("#2f5a46"),
            .primary_strong = QStringLiteral("#234233"),
            .accent = QStringLiteral("#d49a3a"),
            .text = QStringLiteral("#f2e5cc"),
            .text_muted = QStringLiteral("#b3a482"),
            .border = QStringLiteral("#284134"),
            .success = QStringLiteral("#6cb48a"),
            .danger = QStringLiteral("#d32f2f"),
            .chip_background = QStringLiteral("#16231d"),
            .chip_active_background = QStringLiteral("#2f5a46"),
            .chip_active_text = QStringLiteral("#f3e6cf"),
        },
    .shapes = SHAPES,
    .spacing = SPACING,
    .typography = TYPOGRAPHY,
};

const Theme& get_theme(bool is_dark)
{
    return is_dark ? DARK_THEME : LIGHT_THEME;
}

QString font_css(const TextStyle& style)
{
    // The title style {28, 700} gives "font-size: 28px; font-weight: 700;".
    return QStringLiteral("font-size: %1px; font-weight: %2;").arg(style.size).arg(style.weight);
}

QFont styled_font(QFont font, const TextStyle& style)
{
    font.setPointSize(style.size);
    // Qt 6 counts weights on the same scale as style sheets, so 600 casts straight to DemiBold.
    font.setWeight(static_cast<QFont::Weight>(style.weight));
    return font;
}

}  // namespace ambrel
