#pragma once

#include <QByteArray>
#include <QRandomGenerator>
#include <QtEndian>

namespace ambrel::test {

// A ggml speech model's first 48 bytes, with the tiny model's hyper-parameters.
inline QByteArray ggml_header(quint32 magic = 0x67676d6c, qint32 n_mels = 80)
{
    QByteArray head(48, '\0');
    auto* bytes = reinterpret_cast<uchar*>(head.data());
    qToLittleEndian<quint32>(magic, bytes);
    const qint32 fields[] = {51864, 1500, 384, 6, 4, 448, 384, 6, 4, n_mels, 1009};
    for (int i = 0; i < 11; ++i)
        qToLittleEndian<qint32>(fields[i], bytes + 4 + 4 * i);
    return head;
}

// A small file a download takes for a model: the header, then bytes that differ at
// every position, so a piece in the wrong place shows.
inline QByteArray synthetic_model()
{
    QByteArray body(300 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& c : body)
        c = static_cast<char>(generator.bounded(256));
    return ggml_header() + body;
}

}  // namespace ambrel::test
