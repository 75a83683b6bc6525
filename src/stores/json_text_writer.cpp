/*
 * Builds indented JSON text in one growing buffer as the caller walks its data. Values, keys and
 * opening brackets pass through _begin_value(), which places the comma, line break and indentation
 * from a stack of element counts, one per open container. A key sets a flag that keeps the
 * following value on its line. Calls must be balanced, with a value after each key, because the
 * nesting is not checked; take() then hands over the buffer.
 */
#include "stores/json_text_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace ambrel {

void JsonTextWriter::_newline(std::size_t depth)
{
    out_.append('\n');
    out_.append(static_cast<qsizetype>(depth * 2), ' ');
}

void JsonTextWriter::_begin_value()
{
    // The separator was already written before the key, so its value adds none and is not counted
    // again.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    // The outermost value has no container and starts without a line break.
    if (counts_.empty()) return;
    // The old count decides: 0 for the first element gives no comma, 1 for the second gives one.
    if (counts_.back()++ > 0) out_.append(',');
    _newline(counts_.size());
}

void JsonTextWriter::begin_object()
{
    _begin_value();
    out_.append('{');
    counts_.push_back(0);
}

void JsonTextWriter::end_object()
{
    const int count = counts_.back();
    counts_.pop_back();
    // The count is popped first, so the closing bracket is indented at the level of the parent. An
    // empty container skips the line break and stays "{}".
    if (count > 0) _newline(counts_.size());
    out_.append('}');
}

void JsonTextWriter::begin_array()
{
    _begin_value();
    out_.append('[');
    counts_.push_back(0);
}

void JsonTextWriter::end_array()
{
    const int count = counts_.back();
    counts_.pop_back();
    if (count > 0) _newline(counts_.size());
    out_.append(']');
}

void JsonTextWriter::key(const char* name)
{
    _begin_value();
    out_.append('"');
    // The name is copied without escaping, so it must be ASCII with no quotes, backslashes or
    // control characters.
    out_.append(name);
    out_.append("\": ");
    after_key_ = true;
}

void JsonTextWriter::value(const QString& text)
{
    _begin_value();
    static constexpr char kHex[] = "0123456789abcdef";
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    // Each UTF-16 unit takes at most six bytes ("\uXXXX"); write straight into
    // the buffer and trim it afterwards.
    const qsizetype start = out_.size();
    // Room for the worst case plus two quotes: "ab" reserves 14 bytes and uses 4. Nothing may
    // append to out_ while `p` points into it.
    out_.resize(start + size * 6 + 2);
    char* p = out_.data() + start;
    const auto escape = [&p](char16_t unit) {
        *p++ = '\\';
        *p++ = 'u';
        *p++ = kHex[(unit >> 12) & 0xF];
        *p++ = kHex[(unit >> 8) & 0xF];
        *p++ = kHex[(unit >> 4) & 0xF];
        *p++ = kHex[unit & 0xF];
    };
    *p++ = '"';
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = units[i];
        if (u >= 0x20 && u < 0x7F) {
            if (u == u'"' || u == u'\\') *p++ = '\\';
            *p++ = static_cast<char>(u);
            continue;
        }
        char short_escape = 0;
        switch (u) {
        case u'\b': short_escape = 'b'; break;
        case u'\f': short_escape = 'f'; break;
        case u'\n': short_escape = 'n'; break;
        case u'\r': short_escape = 'r'; break;
        case u'\t': short_escape = 't'; break;
        default: break;
        }
        if (short_escape) {
            *p++ = '\\';
            *p++ = short_escape;
        } else if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            escape(u);
            escape(units[++i]);
        } else if (QChar::isSurrogate(u)) {
            // A lone half is no text; it would not read back as one.
            escape(QChar::ReplacementCharacter);
        } else {
            escape(u);
        }
    }
    *p++ = '"';
    out_.resize(p - out_.constData());
}

void JsonTextWriter::value(qint64 number)
{
    _begin_value();
    // The longest qint64 takes 20 characters with its sign.
    char buf[24];
    const auto result = std::to_chars(buf, buf + sizeof buf, number);
    out_.append(buf, result.ptr - buf);
}

void JsonTextWriter::value(double number)
{
    // null() places its own separator, so this returns before _begin_value() would add a second
    // one.
    if (!std::isfinite(number)) {
        null();
        return;
    }
    _begin_value();
    out_.append(shortest_real_text(number));
}

void JsonTextWriter::value(bool flag)
{
    _begin_value();
    out_.append(flag ? QByteArrayView("true") : QByteArrayView("false"));
}

void JsonTextWriter::null()
{
    _begin_value();
    out_.append("null", 4);
}

// Takes the digits and exponent apart and lays them out again. The value must be finite, as
// value(double) ensures, since other values print without an exponent.
QByteArray shortest_real_text(double value)
{
    // Shortest round-trip digits and the decimal exponent, from scientific form.
    char sci[32];
    const auto result = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    const char* p = sci;
    const char* end = result.ptr;
    QByteArray out;
    if (*p == '-') {
        out.append('-');
        ++p;
    }
    const char* e = static_cast<const char*>(std::memchr(p, 'e', static_cast<std::size_t>(end - p)));
    QByteArray digits;
    for (const char* c = p; c < e; ++c) {
        if (*c != '.') digits.append(*c);
    }
    int exponent = 0;
    // from_chars accepts a minus sign but no plus, so the plus is stepped over.
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), end, exponent);

    // 1234.5 arrives as "1.2345e+03": digits "12345" and exponent 3 put the point after four
    // digits.
    if (exponent >= -4 && exponent < 16) {
        const int point = exponent + 1;  // digits before the decimal point
        // For 0.00015 the digits are "15" and point is -3, so three zeros go in between.
        if (point <= 0) {
            out.append("0.");
            out.append(static_cast<qsizetype>(-point), '0');
            out.append(digits);
        } else if (point >= digits.size()) {
            out.append(digits);
            // For 1200 the digits are "12" and point is 4: two zeros restore the size, and ".0"
            // marks it as a real when read back.
            out.append(static_cast<qsizetype>(point - digits.size()), '0');
            out.append(".0");
        } else {
            out.append(digits.left(point));
            out.append('.');
            out.append(digits.mid(point));
        }
        return out;
    }
    out.append(digits.left(1));
    if (digits.size() > 1) {
        out.append('.');
        out.append(digits.mid(1));
    }
    out.append(exponent < 0 ? "e-" : "e+");
    const int magnitude = std::abs(exponent);
    // Pads to two digits, as in "1e-05"; three-digit exponents stay as they are.
    if (magnitude < 10) out.append('0');
    out.append(QByteArray::number(magnitude));
    return out;
}

}  // namespace ambrel
