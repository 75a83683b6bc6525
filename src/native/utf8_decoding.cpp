#include "native/utf8_decoding.h"

#include <cstddef>
#include <utility>

namespace ambrel {

namespace {

// Length of the well-formed UTF-8 sequence at s[0..n); 0 when the bytes so far
// are a valid start that the end of the text cuts short; else the number of bytes
// that can never become a character (at least 1), negated.
int utf8_sequence(const unsigned char* s, std::size_t n)
{
    const unsigned char lead = s[0];
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // overlong
        else if (lead == 0xED)
            high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;  // overlong
        else if (lead == 0xF4)
            high = 0x8F;  // beyond U+10FFFF
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (static_cast<std::size_t>(i) >= n)
            return 0;
        const unsigned char lowest = i == 1 ? low : 0x80;
        const unsigned char highest = i == 1 ? high : 0xBF;
        if (s[i] < lowest || s[i] > highest)
            return -i;
    }
    return length;
}

}  // namespace

QString decode_utf8_carrying(QByteArrayView text, QByteArray& carry)
{
    QByteArray bytes = std::exchange(carry, QByteArray());
    bytes.append(text);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto n = static_cast<std::size_t>(bytes.size());
    QByteArray valid;
    valid.reserve(bytes.size());
    for (std::size_t i = 0; i < n;) {
        const int length = utf8_sequence(data + i, n - i);
        if (length == 0) {
            carry = bytes.mid(static_cast<qsizetype>(i));
            break;
        }
        if (length > 0)
            valid.append(bytes.constData() + i, length);
        i += static_cast<std::size_t>(length > 0 ? length : -length);
    }
    return QString::fromUtf8(valid);
}

}  // namespace ambrel
