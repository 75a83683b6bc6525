#pragma once

#include "support/ggml_model_bytes.h"

#include <QByteArray>
#include <QList>

namespace ambrel::test {

// A whole voice-detector model in the speech library's layout, with small sizes:
// header, four encoder layers, the recurrent and output sizes, then fifteen tensor
// records. `layers` other than 4 makes one the library cannot index; the stand-in
// library refuses one whose `type` holds "refuse", and hears tones, not silence,
// as speech with one whose `type` holds "tones".
inline QByteArray detector_model_bytes(qint32 layers = 4, const QByteArray& type = "silero-16k")
{
    QByteArray out;
    const auto put = [&out](qint32 value) { append_i32(out, value); };
    put(0x67676d6c);
    put(type.size());
    out += type;
    for (qint32 value : {6, 2, 0, 512, 64})
        put(value);
    put(layers);
    for (int i = 0; i < layers; ++i) {
        put(4), put(4), put(3);
    }
    for (qint32 value : {4, 4, 4, 1})
        put(value);
    const auto tensor = [&](const QByteArray& name, qint32 type_code, const QList<qint32>& dims) {
        put(dims.size()), put(name.size()), put(type_code);
        qint64 elements = 1;
        for (qint32 d : dims) {
            put(d);
            elements *= d;
        }
        out += name;
        out += QByteArray(elements * (type_code == 0 ? 4 : 2), '\x01');
    };
    for (int i = 0; i < 4; ++i) {
        tensor("_model.encoder." + QByteArray::number(i) + ".reparam_conv.weight", 1, {3, 4, 4});
        tensor("_model.encoder." + QByteArray::number(i) + ".reparam_conv.bias", 0, {4});
    }
    tensor("_model.decoder.rnn.weight_ih", 0, {4, 16});
    tensor("_model.decoder.rnn.weight_hh", 0, {4, 16});
    tensor("_model.decoder.rnn.bias_ih", 0, {16});
    tensor("_model.decoder.rnn.bias_hh", 0, {16});
    tensor("_model.decoder.decoder.2.weight", 1, {4});
    tensor("_model.decoder.decoder.2.bias", 0, {});
    tensor("_model.stft.forward_basis_buffer", 1, {256, 1, 258});
    return out;
}

}  // namespace ambrel::test
