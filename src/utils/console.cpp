/*
 * Writes text to C streams as UTF-8, and turns raw file-name bytes into terminal text by decoding
 * one sequence at a time and escaping a byte where that fails.
 */
#include "utils/console.h"

#include <QByteArray>
#include <QList>

namespace ambrel {

void print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

namespace {

// The length of the UTF-8 sequence that `lead` starts, 0 when no sequence starts so.
int sequence_length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    // 0xc0 and 0xc1 could only start overlong forms; 0x80 to 0xbf are continuation bytes.
    if (lead >= 0xc2 && lead <= 0xdf)
        return 2;
    if (lead >= 0xe0 && lead <= 0xef)
        return 3;
    if (lead >= 0xf0 && lead <= 0xf4)
        return 4;
    return 0;
}

bool is_control(char32_t code)
{
    // The second range is DEL and the C1 controls.
    return code < 0x20 || (code >= 0x7f && code <= 0x9f);
}

}  // namespace

QString printable_name(const QByteArray& name)
{
    QString shown;
    for (qsizetype i = 0; i < name.size();) {
        const int length = sequence_length(static_cast<unsigned char>(name[i]));
        if (length > 0 && i + length <= name.size()) {
            const QByteArray sequence = name.mid(i, length);
            const QString decoded = QString::fromUtf8(sequence);
            const QList<uint> codes = decoded.toUcs4();
            // Broken sequences, overlong forms and surrogates do not survive the round trip.
            if (codes.size() == 1 && decoded.toUtf8() == sequence && !is_control(codes.first())) {
                shown += decoded;
                i += length;
                continue;
            }
        }
        shown += QStringLiteral("\\x%1").arg(static_cast<unsigned char>(name[i]), 2, 16, QLatin1Char('0'));
        // Only one byte is passed over, so decoding resumes at the very next: the bytes e2 41 give
        // the escape \xe2, then a plain A.
        ++i;
    }
    return shown;
}

}  // namespace ambrel
