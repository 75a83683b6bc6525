/*
 * Names the recorder's files and finds those an earlier run left behind. find() goes through a
 * folder once, sorts out foreign files and those with a leftover attempt mark, repairs the rest,
 * measures them and lists them as usable or broken. The mark is a file beside the recording,
 * written by begin_attempt() and taken away by end_attempt(), so one that is still there tells of
 * an attempt that did not finish.
 */
#include "services/unfinished_recordings.h"

#include "audio/recording_repair.h"
#include "audio/audio_format.h"
#include "services/whisper_engine.h"
#include "utils/attempt_mark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>
#include <algorithm>
#include <unistd.h>

namespace ambrel {
namespace {

constexpr qint64 HEADER_BYTES = 44;

// Milliseconds of audio in a repaired recording, from its own header: a file of
// another format than the recorder's still gets its true length.
std::optional<qint64> duration_ms(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray header = file.read(HEADER_BYTES);
    if (header.size() != HEADER_BYTES)
        return std::nullopt;
    const qint64 channels = qFromLittleEndian<quint16>(header.constData() + 22);
    const qint64 rate = qFromLittleEndian<quint32>(header.constData() + 24);
    const qint64 bits = qFromLittleEndian<quint16>(header.constData() + 34);
    // Bits are rounded up to whole bytes. At 16000 Hz, one channel and 16 bits this is 32000 bytes
    // a second, so a file of 320044 bytes holds 320000 * 1000 / 32000 = 10000 ms. The 64-bit
    // operands keep the product from overflowing for any header values.
    const qint64 bytes_per_second = rate * channels * ((bits + 7) / 8);
    // A header with a zero rate, channel count or sample size would otherwise divide by zero
    // below.
    if (bytes_per_second <= 0)
        return std::nullopt;
    return (file.size() - HEADER_BYTES) * 1000 / bytes_per_second;
}

// Beside the recording, under a name no recording has.
const QString ATTEMPT_SUFFIX = QStringLiteral(".recovering");

AttemptMark attempt_mark(const QString& path)
{
    return AttemptMark(path + ATTEMPT_SUFFIX);
}

}  // namespace

const QString UnfinishedRecordings::ATTEMPT_NEVER_ENDED =
    QStringLiteral("Ambrel ended unexpectedly while transcribing it last time, so it is not tried again "
                   "automatically; it is kept and can be imported.");

bool UnfinishedRecordings::begin_attempt(const QString& path)
{
    return attempt_mark(path).begin({});
}

void UnfinishedRecordings::end_attempt(const QString& path)
{
    attempt_mark(path).end();
}

QString UnfinishedRecordings::file_name(qint64 started_ms)
{
    return QStringLiteral("ambrel-recording-%1.wav").arg(started_ms);
}

std::optional<qint64> UnfinishedRecordings::started_ms(const QString& file_name)
{
    // Has to match what file_name() writes. Eighteen digits at most always fit a qint64, so the
    // conversion below cannot overflow.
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
        // A mark whose recording went (kept, removed) has nothing left to say.
        if (const QString path = info.absoluteFilePath(); path.endsWith(ATTEMPT_SUFFIX)) {
            // The suffix is cut off to get the recording's path: "a.wav.recovering" belongs to
            // "a.wav". The listing was taken before the loop, so removing files does not disturb
            // it.
            if (!QFileInfo::exists(path.chopped(ATTEMPT_SUFFIX.size())))
                QFile::remove(path);
            continue;
        }
        const std::optional<qint64> started = started_ms(info.fileName());
        // A link could point anywhere; the recorder writes plain files only, the user's own.
        const QString path = info.absoluteFilePath();
        // All of this comes before the repair, so a file that is foreign, or that the caller names
        // in skip, is left untouched.
        if (!started || info.isSymLink() || info.ownerId() != ::getuid() || (skip && skip(path)))
            continue;
        // Also ahead of the repair: a file with a leftover mark is reported without being opened
        // here.
        if (attempt_mark(path).left_over()) {
            found.broken.append({path, ATTEMPT_NEVER_ENDED});
            continue;
        }
        const Outcome<RecordingRepair::Result> repaired = RecordingRepair::repair(path);
        if (!repaired) {
            found.broken.append({path, repaired.error()});
            continue;
        }
        if (*repaired == RecordingRepair::Result::Removed)
            continue;
        const std::optional<qint64> duration = duration_ms(path);
        if (!duration) {
            found.broken.append({path, QStringLiteral("%1 is not a recording of Ambrel's.").arg(path)});
            continue;
        }
        // The length is turned into samples at the engine's rate and held against the minimum
        // below which transcribe_file() refuses a file.
        if (*duration * SAMPLES_PER_MS < qint64(WhisperEngine::MIN_FILE_SAMPLES)) {
            if (!QFile::remove(path))
                found.broken.append({path, QStringLiteral("Could not remove %1.").arg(path)});
            continue;
        }
        // The user's voice: readable by the user alone, whatever mode the file came with.
        if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            found.broken.append({path, QStringLiteral("Could not make %1 private.").arg(path)});
            continue;
        }
        found.recordings.append({path, *started, *duration});
    }
    // The folder's listing does not go by number: sorted as text, a name with 1000 comes before
    // one with 999.
    std::sort(found.recordings.begin(), found.recordings.end(),
              [](const UnfinishedRecording& a, const UnfinishedRecording& b) { return a.started_ms < b.started_ms; });
    return found;
}

}  // namespace ambrel
