/*
 * Turns an entry's text into the two strings of a card, the trimmed text and a preview on one
 * line, and records whether the preview was cut.
 */
#include "ui/components/history_preview.h"

#include <QList>
#include <QRegularExpression>

namespace ambrel {

HistoryPreview HistoryPreview::of(const QString& text)
{
    HistoryPreview result;
    result.full_text = text.trimmed();
    if (result.full_text.isEmpty())
        result.full_text = QStringLiteral("[BLANK_AUDIO]");

    static const QRegularExpression whitespace(QStringLiteral("\\s+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QString normalized = result.full_text;
    normalized.replace(whitespace, QStringLiteral(" "));

    // Counted in code points, so a character above U+FFFF is one, never cut in half.
    const QList<uint> code_points = normalized.toUcs4();
    if (code_points.size() <= PREVIEW_LIMIT) {
        result.preview = normalized;
        return result;
    }
    result.truncated = true;
    // A text of 221 code points keeps 217, and the three dots bring it to 220; whitespace dropped
    // at the cut only makes it shorter.
    const QList<uint> head = code_points.first(CUT_LENGTH);
    QString cut = QString::fromUcs4(reinterpret_cast<const char32_t*>(head.constData()), head.size());
    while (!cut.isEmpty() && cut.back().isSpace())
        cut.chop(1);
    result.preview = cut + QStringLiteral("...");
    return result;
}

}  // namespace ambrel
