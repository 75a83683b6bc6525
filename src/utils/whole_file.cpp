/*
 * Writes through QSaveFile, which replaces the target only in commit().
 */
#include "utils/whole_file.h"

#include <QSaveFile>

namespace ambrel {

Outcome<QString> write_whole_file(const QString& path, const QByteArray& bytes, FileMode mode)
{
    QSaveFile file(path);
    const QIODevice::OpenMode open_mode =
        mode == FileMode::Text ? QIODevice::WriteOnly | QIODevice::Text : QIODevice::WriteOnly;
    // A failed step skips the later ones; without commit() the temporary file is discarded and the
    // old target stays.
    if (!file.open(open_mode) || file.write(bytes) != bytes.size() || !file.commit())
        return Failure::error(file.errorString());
    return path;
}

}  // namespace ambrel
