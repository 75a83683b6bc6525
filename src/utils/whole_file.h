#pragma once

#include "utils/outcome.h"

#include <QByteArray>
#include <QString>

namespace ambrel {

enum class FileMode { Binary, Text };

// Writes `bytes` to `path` whole or not at all (a temporary file beside it, renamed
// into place once complete): a failed write never leaves half a file. The path, or
// the file system's error text.
Outcome<QString> write_whole_file(const QString& path, const QByteArray& bytes, FileMode mode = FileMode::Binary);

}  // namespace ambrel
