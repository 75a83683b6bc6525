#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace ambrel {

// The library cuts its texts at token boundaries, not character boundaries: a
// character may begin at the end of one text and end at the start of the next.
// `carry` holds such a beginning: it goes in front of `text`, and the incomplete
// character at the end of `text` replaces it. Bytes that can never be part of a
// character are dropped.
QString decode_utf8_carrying(QByteArrayView text, QByteArray& carry);

}  // namespace ambrel
