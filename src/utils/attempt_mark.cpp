/*
 * Keeps the mark as one file: its presence is the state, its content names the attempt.
 */
#include "utils/attempt_mark.h"

#include <QFile>

namespace ambrel {

bool AttemptMark::begin(const QByteArray& what) const
{
    QFile mark(path_);
    // flush() hands Qt's buffer to the system, so the mark outlives a crash of this process.
    return mark.open(QIODevice::WriteOnly | QIODevice::Truncate) && mark.write(what) == what.size() && mark.flush();
}

void AttemptMark::end() const
{
    QFile::remove(path_);
}

std::optional<QByteArray> AttemptMark::left_over() const
{
    QFile mark(path_);
    if (!mark.open(QIODevice::ReadOnly))
        return std::nullopt;
    return mark.read(4096);
}

}  // namespace ambrel
