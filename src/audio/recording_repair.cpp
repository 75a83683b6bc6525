/*
 * Compares the sizes stored in a recording's WAV header with the file's real length and puts right
 * whichever disagrees. The length decides first: a file under 44 bytes is deleted, and a longer
 * one must carry the expected marks before a byte of it is changed. The audio size worked out from
 * the length then serves for the check, for both header fields and for the final cut.
 */
#include "audio/recording_repair.h"

#include "audio/audio_format.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <limits>

namespace ambrel {
namespace {

constexpr qint64 HEADER_BYTES = 44;

}  // namespace

Outcome<RecordingRepair::Result> RecordingRepair::repair(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return Failure::error(QStringLiteral("Could not open %1: %2").arg(path, file.errorString()));
    const qint64 size = file.size();
    if (size < HEADER_BYTES) {
        if (!file.remove())
            return Failure::error(QStringLiteral("Could not remove %1: %2").arg(path, file.errorString()));
        return Result::Removed;
    }
    const QByteArray header = file.read(HEADER_BYTES);
    if (header.size() != HEADER_BYTES || !header.startsWith("RIFF") || header.mid(8, 4) != "WAVE"
        || header.mid(36, 4) != "data")
        return Failure::error(QStringLiteral("%1 is not a recording of Ambrel's.").arg(path));
    // Whole samples only; a RIFF file cannot count more.
    const qint64 data = std::min((size - HEADER_BYTES) & ~qint64(1), qint64(MAX_WAV_DATA_BYTES));
    const quint32 riff_said = qFromLittleEndian<quint32>(header.constData() + 4);
    const quint32 data_said = qFromLittleEndian<quint32>(header.constData() + 40);
    const bool sizes_right = data_said == quint32(data) && riff_said == quint32(36 + data);
    // Checked apart from the header, since right sizes can still be followed by half a sample or
    // other surplus bytes.
    const bool length_right = size == HEADER_BYTES + data;
    if (sizes_right && length_right)
        return Result::Intact;
    char field[4];
    qToLittleEndian<quint32>(quint32(36 + data), field);
    const bool riff_written = file.seek(4) && file.write(field, 4) == 4;
    qToLittleEndian<quint32>(quint32(data), field);
    const bool data_written = file.seek(40) && file.write(field, 4) == 4;
    // The cut comes last and only after both fields were written, so a failed header write leaves
    // the audio at its full length.
    if (!riff_written || !data_written || !file.resize(HEADER_BYTES + data) || !file.flush())
        return Failure::error(QStringLiteral("Could not repair %1: %2").arg(path, file.errorString()));
    return Result::Repaired;
}

}  // namespace ambrel
