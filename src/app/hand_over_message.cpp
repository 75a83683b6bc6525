#include "app/hand_over_message.h"

#include <QtEndian>

namespace ambrel::hand_over {

QList<QByteArray> encode(const QStringList& files)
{
    QList<QByteArray> messages;
    for (qsizetype first = 0; first == 0 || first < files.size(); first += MAX_FILES) {
        QByteArray body;
        for (const QString& file : files.mid(first, MAX_FILES))
            body += file.toUtf8() + '\0';
        QByteArray message(HEADER_BYTES, Qt::Uninitialized);
        qToBigEndian(static_cast<quint32>(body.size()), message.data());
        messages << message + body;
    }
    return messages;
}

quint32 body_length(const char* header)
{
    return qFromBigEndian<quint32>(header);
}

std::optional<QStringList> decode(const QByteArray& body)
{
    if (body.size() > qsizetype(MAX_BODY_BYTES) || (!body.isEmpty() && !body.endsWith('\0'))
        || body.count('\0') > MAX_FILES)
        return std::nullopt;
    QStringList files;
    for (const QByteArray& file : body.split('\0'))
        files << QString::fromUtf8(file);
    // The last NUL ends the last file; nothing follows it.
    files.removeLast();
    return files;
}

}  // namespace ambrel::hand_over
