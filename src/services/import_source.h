#pragma once

#include "utils/outcome.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace ambrel {

// A user's file opened once for an import. Everything after the open (libsndfile,
// ffmpeg, the copy that is kept) reads through `path()`, a link in the private
// temporary folder to this process's descriptor: a name swapped for a pipe or
// another file after the check changes nothing, and the open never waits for a
// pipe's writer. Linux: the link goes through /proc.
class ImportSource {
public:
    // Opens without blocking and accepts a regular file or a folder (refused later
    // with its own words). Fails with the text for a pipe or a device, or with
    // libsndfile's words for a file that cannot be opened.
    static Outcome<ImportSource> open(const QString& path, const QString& temp_dir);
    // The same for a name in the file system's bytes, which need not be valid text.
    static Outcome<ImportSource> open(const QByteArray& native_name, const QString& temp_dir);

    ImportSource(ImportSource&& other) noexcept;
    ImportSource& operator=(ImportSource&&) = delete;
    ImportSource(const ImportSource&) = delete;
    ImportSource& operator=(const ImportSource&) = delete;
    ~ImportSource();

    // Where to read the opened file; keeps the original name's extension, which
    // converters go by.
    const QString& path() const { return link_; }

    static const QString NOT_A_FILE_ERROR;

private:
    explicit ImportSource(int fd);

    int fd_ = -1;
    QString link_;
};

}  // namespace ambrel
