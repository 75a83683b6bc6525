/*
 * Joins a tooltip and its shortcut in a single arg() call, so a "%2" inside the text stays
 * literal.
 */
#include "view/shortcut_text.h"

namespace ambrel {

QString with_shortcut(const QString& text, const QKeySequence& keys)
{
    return QStringLiteral("%1 (%2)").arg(text, keys.toString(QKeySequence::NativeText));
}

}  // namespace ambrel
