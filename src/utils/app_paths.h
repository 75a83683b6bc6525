#pragma once

#include <QString>

namespace ambrel {

// The per-user files and folders. Immutable once resolved.
struct AppPaths {
    const QString base_dir;
    const QString settings_path;
    const QString transcripts_path;
    const QString recordings_dir;
    const QString models_dir;
    const QString temp_dir;

    // Forms the paths for the platform's data and cache folders of "Ambrel" and
    // creates base, recordings, models and temp directories; throws std::runtime_error
    // when one cannot be created.
    static AppPaths resolve();

    // Same layout below explicit data and cache folders.
    static AppPaths from_dirs(const QString& data_dir, const QString& cache_dir);
};

// Creates a directory with its parents; throws std::runtime_error on failure.
void make_directory(const QString& path);

}  // namespace ambrel
