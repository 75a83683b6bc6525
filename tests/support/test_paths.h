#pragma once

#include <QString>

namespace ambrel::test {

// Source folder of golden files and fixtures.
inline QString data_dir() { return QStringLiteral(AMBREL_TEST_DATA_DIR); }
// Build folder holding the stand-in speech libraries.
inline QString standin_dir() { return QStringLiteral(AMBREL_STANDIN_DIR); }
// Build folder holding the executables.
inline QString bin_dir() { return QStringLiteral(AMBREL_BIN_DIR); }

}  // namespace ambrel::test
