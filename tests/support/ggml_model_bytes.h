#pragma once

#include <QByteArray>
#include <QRandomGenerator>
#include <QtEndian>

namespace ambrel::test {

// Appends `value` as the 4 little-endian bytes model files hold.
inline void append_i32(QByteArray& out, qint32 value)
{
    char bytes[4];
    qToLittleEndian<qint32>(value, bytes);
    out.append(bytes, 4);
}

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

// A small file a download takes for a model: the header, then a ggml model's layout
// (mel filters, vocabulary, one record per tensor the header's layers call for) filled
// with bytes that differ at every position, so a piece in the wrong place shows. The
// values mean nothing: the library would not run it, but the checks of a download's
// layout pass.
inline QByteArray synthetic_model()
{
    constexpr qint64 kSize = 48 + 300 * 1024;
    constexpr int kTensors = 11 + 15 * 4 + 24 * 4;  // the header's 4 and 4 layers
    constexpr int kTokens = 1000;
    constexpr int kTokenBytes = 8;
    QRandomGenerator generator(7);
    auto random_bytes = [&generator](qint64 count) {
        QByteArray bytes(count, Qt::Uninitialized);
        for (char& c : bytes)
            c = static_cast<char>(generator.bounded(256));
        return bytes;
    };
    auto i32 = [](qint32 value) {
        QByteArray bytes(4, Qt::Uninitialized);
        qToLittleEndian<qint32>(value, bytes.data());
        return bytes;
    };

    QByteArray model = ggml_header() + i32(80) + i32(201) + random_bytes(80 * 201 * 4) + i32(kTokens);
    for (int i = 0; i < kTokens; ++i)
        model += i32(kTokenBytes) + random_bytes(kTokenBytes);
    // f32 vectors named "t000", ..., the last one filling the file up to kSize.
    constexpr qint64 kRecordHead = 4 * 4 + 4;
    const qint64 values = (kSize - model.size() - kTensors * kRecordHead) / 4;
    for (int i = 0; i < kTensors; ++i) {
        const qint64 count = i + 1 < kTensors ? values / kTensors : values - (kTensors - 1) * (values / kTensors);
        model += i32(1) + i32(4) + i32(0) + i32(static_cast<qint32>(count))
                 + QByteArray::number(i).rightJustified(3, '0').prepend('t') + random_bytes(count * 4);
    }
    return model;
}

// A Parakeet model's layout as the library's writer lays one out: the magic, fifteen
// hyper-parameters (80 mel bands, n_fft 512, 2 layers, 1 prediction layer, 5
// durations), n_mels again and n_fft / 2 + 1, the filters, the window, the
// durations, a vocabulary and one record per tensor the loader creates. The values
// mean nothing and the tensors' names are no loader's: the layout checks pass, the
// library would refuse it.
inline QByteArray parakeet_model_bytes()
{
    QByteArray bytes;
    for (const qint32 value : {0x67676d6c, 10, 64, 32, 2, 2, 80, 0, 512, 8, 16, 9, 32, 1, 5, 10, 80, 257})
        append_i32(bytes, value);
    bytes += QByteArray(80 * 257 * 4, '\1');
    append_i32(bytes, 512);
    bytes += QByteArray(512 * 4, '\1');
    for (qint32 duration = 0; duration < 5; ++duration)
        append_i32(bytes, duration);
    append_i32(bytes, 10);
    for (int token = 0; token < 10; ++token) {
        append_i32(bytes, 1);
        bytes += char('a' + token);
    }
    constexpr int kTensors = 12 + 29 * 2 + 1 + 3 * 1 + 6;
    for (int i = 0; i < kTensors; ++i) {
        for (const qint32 value : {1, 4, 0, 8})  // one dimension of 8 f32 values
            append_i32(bytes, value);
        bytes += QByteArray::number(i).rightJustified(3, '0').prepend('t') + QByteArray(8 * 4, '\1');
    }
    return bytes;
}

}  // namespace ambrel::test
