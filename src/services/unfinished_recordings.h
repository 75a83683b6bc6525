#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace ambrel {

// A recording an earlier run left in the cache folder: killed while recording,
// closed while transcribing, or its transcription failed.
struct UnfinishedRecording {
    QString path;
    qint64 started_ms = 0;   // from its name: when the recording started
    qint64 duration_ms = 0;  // of the audio the file holds, once repaired
};

// The recorder's file names and the search for its leftovers. One place knows
// the name, so the recorder and the recovery never disagree about it.
class UnfinishedRecordings {
public:
    struct Found {
        QList<UnfinishedRecording> recordings;  // oldest first
        // A file that could not be made readable: its path and why.
        QList<QPair<QString, QString>> broken;
    };

    // "ambrel-recording-{ms}.wav" for a recording started at `started_ms`.
    static QString file_name(qint64 started_ms);
    // The start of the recording a file of that name holds; absent for other names.
    static std::optional<qint64> started_ms(const QString& file_name);

    // The recorder's files in `dir` but those `skip` names (by absolute path), each
    // repaired before anything reads it. Files with too little audio to transcribe
    // hold nothing worth keeping and are removed. A file whose last recovery never
    // ended (Ambrel died in it) is broken: tried again, it could end Ambrel at every
    // start; it is kept for the user to import.
    static Found find(const QString& dir, const std::function<bool(const QString&)>& skip = {});

    // Marks a recovery of `path` as running until end_attempt(); false when the mark
    // cannot be written.
    static bool begin_attempt(const QString& path);
    static void end_attempt(const QString& path);

    static const QString ATTEMPT_NEVER_ENDED;
};

}  // namespace ambrel
