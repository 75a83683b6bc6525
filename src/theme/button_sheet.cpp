/*
 * Turns a ButtonLook into style sheet text by appending to one string: the base block stays open
 * while padding and font are added, closes together with the pressed rule, and the disabled and
 * hover rules follow where their colours are set.
 */
#include "theme/button_sheet.h"

namespace ambrel {

QString button_sheet(const ButtonLook& look)
{
    // One arg call places the three strings and leaves %4 for the radius. A border of "#888888"
    // becomes "1px solid #888888".
    QString sheet = QStringLiteral("QPushButton { background-color: %1; color: %2; border: %3; border-radius: %4px; ")
                        .arg(look.background, look.text,
                             look.border.isEmpty() ? QStringLiteral("none") : QStringLiteral("1px solid ") + look.border)
                        .arg(look.radius);
    // Zero is a real padding and is written out.
    if (look.padding_vertical >= 0)
        sheet += QStringLiteral("padding: %1px %2px; ").arg(look.padding_vertical).arg(look.padding_horizontal);
    if (!look.font.isEmpty())
        sheet += look.font + QLatin1Char(' ');
    sheet += QStringLiteral("} QPushButton:pressed { opacity: 0.9; }");
    // Either colour alone opens the block.
    if (!look.disabled_background.isEmpty() || !look.disabled_text.isEmpty()) {
        sheet += QStringLiteral(" QPushButton:disabled {");
        if (!look.disabled_background.isEmpty())
            sheet += QStringLiteral(" background-color: %1;").arg(look.disabled_background);
        if (!look.disabled_text.isEmpty())
            sheet += QStringLiteral(" color: %1;").arg(look.disabled_text);
        sheet += QStringLiteral(" }");
    }
    if (!look.hover_border.isEmpty())
        sheet += QStringLiteral(" QPushButton:hover { border-color: %1; }").arg(look.hover_border);
    return sheet;
}

}  // namespace ambrel
