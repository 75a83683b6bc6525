#pragma once

#include <QString>
#include <cstdio>

namespace ambrel {

// Writes `text` as UTF-8 to `stream` and flushes it, so that lines reach a terminal
// or a pipe in order with the other stream's.
void print(std::FILE* stream, const QString& text);

// A file name as bytes, safe to show on a terminal: control characters (which
// could move the cursor or retitle the window) and bytes that are not UTF-8
// appear as \xHH escapes; everything else as it is.
QString printable_name(const QByteArray& name);

}  // namespace ambrel
