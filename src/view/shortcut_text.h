#pragma once

#include <QKeySequence>
#include <QString>

namespace ambrel {

// A tooltip naming its shortcut as the platform writes it: "Settings (Ctrl+,)".
QString with_shortcut(const QString& text, const QKeySequence& keys);

}  // namespace ambrel
