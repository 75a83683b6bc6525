/*
 * Writes, reads and lists plain files, with failures shown only in the return value; read_file
 * gives the same empty result for an empty file and an unreadable one.
 */
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ambrel::test {

bool write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList listing(const QString& dir)
{
    // System adds sockets, FIFOs and broken links.
    return QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

}  // namespace ambrel::test
