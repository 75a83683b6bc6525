#pragma once

#include <QString>

// Where the application's own files lie, relative to the running executable.
// A build tree and an installed tree share one layout below a prefix P:
//   P/bin/ambrel             the executables
//   P/lib/<platform tag>/    whisper.cpp and ggml libraries shipped with the app
//   P/share/ambrel/models/   model files shipped with the app
namespace ambrel::install_layout {

// Folder of the running executable, symbolic links resolved.
QString executable_dir();

// P: the folder above the executable's folder.
QString prefix();

// The application's package directory (P/lib/ambrel).
QString package_dir();

// Model files shipped with the app: P/share/ambrel/models.
QString bundled_models_dir();

}  // namespace ambrel::install_layout
