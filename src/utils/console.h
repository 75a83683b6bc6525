#pragma once

#include <QString>
#include <cstdio>

namespace ambrel {

// Writes `text` as UTF-8 to `stream` and flushes it, so that lines reach a terminal
// or a pipe in order with the other stream's.
void print(std::FILE* stream, const QString& text);

}  // namespace ambrel
