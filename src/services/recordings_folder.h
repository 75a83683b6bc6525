#pragma once

#include "utils/outcome.h"

#include <QString>
#include <QtGlobal>
#include <functional>

namespace ambrel {

// The folder where transcribed audio is kept. Keeping a file never replaces one
// already there: the file goes under a cleaned name that fits the file system and
// is free, time-stamped and numbered when needed. Several jobs may keep files at
// once, even under the same name.
class RecordingsFolder {
public:
    enum class Keep {
        Move,  // the recorder's own file: it leaves where it was
        Copy,  // the user's file: it stays untouched
    };

    explicit RecordingsFolder(QString dir);

    // Keeps `source` in the folder, made first when missing, under `name` cleaned
    // and fitted (see clean_file_name and free_path_for). The kept file's path, or
    // the file system's text; a failed keep leaves no partial file and `source`
    // where it was.
    Outcome<QString> keep(const QString& source, const QString& name, Keep how) const;

    // Where a file named `name` goes without replacing anything, `taken` telling
    // which paths are in use: the name itself, else "{stem}-{seconds}{suffix}",
    // else "{stem}-{seconds}-2{suffix}", -3, ... A stem too long for one file name
    // (255 bytes of UTF-8) is cut at a character.
    QString free_path_for(const QString& name, qint64 now_seconds,
                          const std::function<bool(const QString&)>& taken) const;

    // Letters and digits (any script, composed first), '-', '.' and '_' stay;
    // everything else becomes '_', so the result is a plain name inside one folder.
    static QString clean_file_name(const QString& name);

    // The name with its last extension replaced by ".wav" ("talk.mp3" gives
    // "talk.wav"); a leading or trailing dot starts no extension.
    static QString with_wav_suffix(const QString& name);

private:
    QString _keep_under_free_name(const QString& source, const QString& name, Keep how) const;

    QString dir_;
};

}  // namespace ambrel
