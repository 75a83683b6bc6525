#pragma once

#include "utils/outcome.h"

#include <QString>

namespace ambrel {

// A folder no other user can enter or plant files in, for the socket later
// starts hand their files over: the runtime folder when it is the user's own
// with mode 0700, else `run` in Ambrel's cache folder, created 0700 when missing.
// Checked with lstat, so a symbolic link in either place is refused.
Outcome<QString> private_folder(const QString& runtime_dir, const QString& cache_dir);

// Whether `path` is a directory (not a link to one) of this user's, closed to others.
bool is_private_folder(const QString& path);

}  // namespace ambrel
