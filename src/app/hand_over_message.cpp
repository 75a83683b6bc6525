/*
 * Frames a list of files, or a dictation toggle, as bytes and reads them back. A receiver runs
 * decode_header on the fixed-size front, waits for body_length more bytes, and passes just those
 * to decode. Both decoders return nullopt on input that breaks the bounds.
 */
#include "app/hand_over_message.h"

#include <QtEndian>

namespace ambrel::hand_over {
namespace {

constexpr int FLAGS_SHIFT = 24;
constexpr quint32 LENGTH_MASK = (1u << FLAGS_SHIFT) - 1;

// `body_length` must fit in the low 24 bits, or it would spill into the flags. Flags 1 with length
// 0 gives the bytes 01 00 00 00.
QByteArray header(quint8 flags, quint32 body_length)
{
    QByteArray bytes(HEADER_BYTES, Qt::Uninitialized);
    qToBigEndian(quint32(flags) << FLAGS_SHIFT | body_length, bytes.data());
    return bytes;
}

}  // namespace

QList<QByteArray> encode(const QStringList& files)
{
    QList<QByteArray> messages;
    // `first == 0` lets an empty list through once; 1200 files give batches of 500, 500 and 200.
    for (qsizetype first = 0; first == 0 || first < files.size(); first += MAX_FILES) {
        QByteArray body;
        for (const QString& file : files.mid(first, MAX_FILES))
            body += file.toUtf8() + '\0';
        messages << header(0, static_cast<quint32>(body.size())) + body;
    }
    return messages;
}

QByteArray encode_dictation_toggle()
{
    return header(TOGGLE_DICTATION, 0);
}

std::optional<Header> decode_header(const char* bytes)
{
    const quint32 word = qFromBigEndian<quint32>(bytes);
    const quint32 flags = word >> FLAGS_SHIFT;
    const Header decoded{word & LENGTH_MASK, flags == TOGGLE_DICTATION};
    // A toggle carries nothing: files with it would be imported while dictating.
    if ((flags & ~quint32(TOGGLE_DICTATION)) != 0 || decoded.body_length > MAX_BODY_BYTES
        || (decoded.toggle_dictation && decoded.body_length != 0))
        return std::nullopt;
    return decoded;
}

std::optional<QStringList> decode(const QByteArray& body)
{
    if (body.size() > qsizetype(MAX_BODY_BYTES) || (!body.isEmpty() && !body.endsWith('\0'))
        || body.count('\0') > MAX_FILES)
        return std::nullopt;
    QStringList files;
    // Splitting gives one piece more than there are NULs, so even an empty body yields one piece
    // to remove.
    for (const QByteArray& file : body.split('\0'))
        files << QString::fromUtf8(file);
    // The last NUL ends the last file; nothing follows it.
    files.removeLast();
    return files;
}

}  // namespace ambrel::hand_over
