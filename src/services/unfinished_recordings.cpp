#include "services/unfinished_recordings.h"

#include "audio/recording_repair.h"
#include "audio/audio_format.h"
#include "services/whisper_engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace ambrel {
namespace {

constexpr qint64 HEADER_BYTES = 44;

}  // namespace

QString UnfinishedRecordings::file_name(qint64 started_ms)
{
    return QStringLiteral("ambrel-recording-%1.wav").arg(started_ms);
}

std::optional<qint64> UnfinishedRecordings::started_ms(const QString& file_name)
{
    static const QRegularExpression pattern(QStringLiteral("^ambrel-recording-([0-9]{1,18})\\.wav$"));
    const QRegularExpressionMatch match = pattern.match(file_name);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

UnfinishedRecordings::Found UnfinishedRecordings::find(const QString& dir,
                                                       const std::function<bool(const QString&)>& skip)
{
    Found found;
    const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : files) {
        const std::optional<qint64> started = started_ms(info.fileName());
        // A link could point anywhere; the recorder writes plain files only.
        const QString path = info.absoluteFilePath();
        if (!started || info.isSymLink() || (skip && skip(path)))
            continue;
        const Outcome<RecordingRepair::Result> repaired = RecordingRepair::repair(path);
        if (!repaired) {
            found.broken.append({path, repaired.error()});
            continue;
        }
        if (*repaired == RecordingRepair::Result::Removed)
            continue;
        const qint64 samples = (QFileInfo(path).size() - HEADER_BYTES) / BYTES_PER_SAMPLE;
        if (samples < qint64(WhisperEngine::MIN_FILE_SAMPLES)) {
            if (!QFile::remove(path))
                found.broken.append({path, QStringLiteral("Could not remove %1.").arg(path)});
            continue;
        }
        found.recordings.append({path, *started, samples * 1000 / SAMPLE_RATE});
    }
    std::sort(found.recordings.begin(), found.recordings.end(),
              [](const UnfinishedRecording& a, const UnfinishedRecording& b) { return a.started_ms < b.started_ms; });
    return found;
}

}  // namespace ambrel
