#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Plain files for tests: fixtures written byte for byte and files read back.
namespace ambrel::test {

// Writes bytes to a file, creating missing folders; false when it cannot.
bool write_file(const QString& path, const QByteArray& bytes);

// The whole file; empty when it cannot be read.
QByteArray read_file(const QString& path);

// Every entry of a folder, hidden ones too, by name.
QStringList listing(const QString& dir);

}  // namespace ambrel::test
