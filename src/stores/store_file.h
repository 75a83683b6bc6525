#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace ambrel {

// The one file a store keeps its records in. Writes replace it atomically (a
// sibling temporary file, flushed to disk, renamed over it), so a crash or a full
// disk never leaves it truncated or missing. A file that could not be read is
// moved aside before the first write instead of being overwritten.
//
// Not thread-safe; each store calls it under its own lock.
class StoreFile {
public:
    enum class ReadStatus { Missing, Read, Failed };
    struct ReadResult {
        ReadStatus status = ReadStatus::Missing;
        QByteArray bytes;
    };

    explicit StoreFile(QString path);

    const QString& path() const { return path_; }

    ReadResult read() const;

    // The file on disk holds something the store could not use: the next write
    // first moves it to "{name}.unreadable-{seconds}" in the same folder.
    void keep_before_next_write() { keep_pending_ = true; }

    // Creates the folder, keeps an unreadable file (logging one warning), then
    // replaces the content. Returns the error text; absent when the file was
    // written. On failure nothing is left behind and the old file is untouched.
    std::optional<QString> write(const QByteArray& bytes);

private:
    std::optional<QString> _keep_unreadable();

    QString path_;
    bool keep_pending_ = false;
};

}  // namespace ambrel
