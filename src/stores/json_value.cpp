/*
 * Parses JSON text into a tree of JsonValue by recursive descent, in a single pass over the bytes.
 * A value is chosen by its first character, and containers call back into the same function for
 * their contents. Every step returns false on malformed input, and that result travels straight
 * up, so a partly filled tree is dropped rather than returned. A document can be read whole or,
 * when it is one large array, element by element. Depth and the number of values are limited to
 * bound the stack and the memory.
 */
#include "stores/json_value.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace ambrel {

namespace {

// Nesting costs stack, since each level is a recursive call. 512 levels are accepted and the next
// one fails the parse.
constexpr int kMaxDepth = 512;

// Reads directly from the caller's bytes, which must outlive it. The position only suits one pass,
// so each parse makes a new Parser.
class Parser {
public:
    Parser(const char* begin, const char* end) : p_(begin), end_(end) {}

    bool parse_document(JsonValue& out)
    {
        skip_start();
        if (!parse_value(out, 0)) return false;
        skip_blanks();
        // Anything but blanks after the value is an error, so "1 2" fails.
        return p_ == end_;
    }

    // Holds one element at a time and hands it to `take` before reading the next, so the array
    // never exists as a whole tree. A false from `take` stops the parse and is reported like
    // malformed text.
    bool parse_elements(const std::function<bool(JsonValue&&)>& take)
    {
        skip_start();
        if (p_ >= end_ || *p_ != '[') return false;
        ++p_;
        skip_blanks();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
        } else {
            while (true) {
                skip_blanks();
                JsonValue element;
                // Starting again from zero applies the value limit to each element rather than to
                // the array, whose length is thus not limited here.
                values_ = 0;
                // Depth 1 accounts for the surrounding array, so nesting is limited just as in a
                // whole document.
                if (!parse_value(element, 1) || !take(std::move(element))) return false;
                skip_blanks();
                if (p_ >= end_) return false;
                if (*p_ == ']') {
                    ++p_;
                    break;
                }
                if (*p_++ != ',') return false;
            }
        }
        skip_blanks();
        return p_ == end_;
    }

private:
    void skip_start()
    {
        // A UTF-8 byte order mark is accepted, but only at the very start of the text.
        if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
        skip_blanks();
    }

    void skip_blanks()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool literal(const char* word, std::size_t size)
    {
        // The length is compared first so that memcmp does not read past the end. A longer word
        // such as "truex" passes here and fails in the caller, which expects a separator.
        if (static_cast<std::size_t>(end_ - p_) < size || std::memcmp(p_, word, size) != 0) return false;
        p_ += size;
        return true;
    }

    bool parse_value(JsonValue& out, int depth)
    {
        // Containers count as values too, keys do not. The check also covers text that ends where
        // a value is due.
        if (p_ >= end_ || ++values_ > JsonValue::MAX_VALUES) return false;
        switch (*p_) {
        case '{': return parse_object(out, depth + 1);
        case '[': return parse_array(out, depth + 1);
        case '"': out.type = JsonValue::Type::String; return parse_string(out.string);
        case 't': out.type = JsonValue::Type::Bool; out.boolean = true; return literal("true", 4);
        case 'f': out.type = JsonValue::Type::Bool; out.boolean = false; return literal("false", 5);
        case 'n': out.type = JsonValue::Type::Null; return literal("null", 4);
        default: return parse_number(out);
        }
    }

    bool parse_object(JsonValue& out, int depth)
    {
        if (depth > kMaxDepth) return false;
        out.type = JsonValue::Type::Object;
        ++p_;
        skip_blanks();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        while (true) {
            skip_blanks();
            // Also reached after a comma, so a trailing comma as in {"a":1,} is refused.
            if (p_ >= end_ || *p_ != '"') return false;
            // The member is filled in place. The reference stays valid because nested values grow
            // their own lists, not this one. Repeated keys are all stored, and find() chooses
            // between them.
            auto& member = out.members.emplace_back();
            if (!parse_key(member.key)) return false;
            skip_blanks();
            if (p_ >= end_ || *p_ != ':') return false;
            ++p_;
            skip_blanks();
            if (!parse_value(member.value, depth)) return false;
            skip_blanks();
            if (p_ >= end_) return false;
            if (*p_ == '}') {
                ++p_;
                return true;
            }
            if (*p_++ != ',') return false;
        }
    }

    bool parse_array(JsonValue& out, int depth)
    {
        if (depth > kMaxDepth) return false;
        out.type = JsonValue::Type::Array;
        ++p_;
        skip_blanks();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        while (true) {
            skip_blanks();
            // After a comma a value must follow: in [1,] the closing bracket goes to
            // parse_number(), which rejects it.
            if (!parse_value(out.items.emplace_back(), depth)) return false;
            skip_blanks();
            if (p_ >= end_) return false;
            if (*p_ == ']') {
                ++p_;
                return true;
            }
            if (*p_++ != ',') return false;
        }
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // For a validated number too large or too small for a double: whether its
    // magnitude is too large. Decided from the decimal exponent of the first
    // significant digit, since the mantissa can shift it ("1000e-1" vs "0.001e2").
    static bool overflows(const char* p, const char* end)
    {
        if (*p == '-') ++p;
        qint64 magnitude = 0;
        bool significant = false;
        bool fraction = false;
        for (; p < end && *p != 'e' && *p != 'E'; ++p) {
            if (*p == '.') {
                fraction = true;
            } else if (significant) {
                if (!fraction) ++magnitude;
            } else if (*p != '0') {
                significant = true;
            } else if (fraction) {
                --magnitude;
            }
            if (magnitude < -kSaturate || magnitude > kSaturate) break;
        }
        qint64 exponent = 0;
        if (p < end) {
            ++p;
            const bool negative = *p == '-';
            if (*p == '+' || *p == '-') ++p;
            // Stopping at 2^40 leaves the value below about 1.1e13 after the last step, so an
            // exponent of any length cannot overflow qint64.
            for (; p < end && exponent < kSaturate; ++p) exponent = exponent * 10 + (*p - '0');
            if (negative) exponent = -exponent;
        }
        // Only the sign matters, as the numbers that come here are far from 1 on either side.
        // "1e400" gives 0 + 400 and counts as too large; "1e-400" gives -400 and does not.
        return magnitude + exponent > 0;
    }
    static constexpr qint64 kSaturate = qint64(1) << 40;

    bool parse_number(JsonValue& out)
    {
        const char* start = p_;
        if (p_ < end_ && *p_ == '-') ++p_;
        if (p_ >= end_ || !is_digit(*p_)) return false;
        // A leading zero stands alone: for "01" the number ends after the 0, and the caller fails
        // on the 1.
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ < end_ && is_digit(*p_)) ++p_;
        }
        // The spelling decides the type: 1000 is an Integer, while 1000.0 and 1e3 are Real.
        bool integral = true;
        if (p_ < end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (p_ >= end_ || !is_digit(*p_)) return false;
            while (p_ < end_ && is_digit(*p_)) ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ >= end_ || !is_digit(*p_)) return false;
            while (p_ < end_ && is_digit(*p_)) ++p_;
        }
        if (integral) {
            // An integer that does not fit falls through to the real branch: 9223372036854775808
            // is kept as a double.
            const auto [ptr, ec] = std::from_chars(start, p_, out.integer);
            if (ec == std::errc() && ptr == p_) {
                out.type = JsonValue::Type::Integer;
                return true;
            }
        }
        // Also integers beyond 64 bits. A magnitude beyond the range of double
        // reads as infinity (which no conversion accepts), one below it as zero.
        out.type = JsonValue::Type::Real;
        const auto [ptr, ec] = std::from_chars(start, p_, out.real);
        if (ec == std::errc::result_out_of_range) {
            // from_chars reports both extremes with the same error and leaves out.real untouched,
            // so the result is set by hand.
            out.real = !overflows(start, p_) ? 0.0 : (*start == '-' ? -HUGE_VAL : HUGE_VAL);
            return true;
        }
        return ec == std::errc() && ptr == p_;
    }

    static int hex_value(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool parse_hex4(char16_t& unit)
    {
        if (end_ - p_ < 4) return false;
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex_value(p_[i]);
            if (h < 0) return false;
            v = v * 16 + static_cast<unsigned>(h);
        }
        p_ += 4;
        unit = static_cast<char16_t>(v);
        return true;
    }

    // Decodes one UTF-8 sequence starting at a byte >= 0x80, rejecting overlong
    // forms, encoded surrogates and code points beyond U+10FFFF.
    bool decode_utf8(char32_t& cp)
    {
        const auto b0 = static_cast<unsigned char>(*p_);
        int extra = 0;
        char32_t min = 0;
        // 0xC0 and 0xC1 could only start overlong forms, and 0x80 to 0xBF are continuation bytes,
        // so none of them may lead.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            extra = 1, cp = b0 & 0x1F, min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            extra = 2, cp = b0 & 0x0F, min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            extra = 3, cp = b0 & 0x07, min = 0x10000;
        } else {
            return false;
        }
        // The lead byte is still unread, so extra + 1 bytes must remain.
        if (end_ - p_ <= extra) return false;
        for (int i = 1; i <= extra; ++i) {
            const auto b = static_cast<unsigned char>(p_[i]);
            if ((b & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x02 through 0x82 to
            // 0x20AC.
            cp = (cp << 6) | (b & 0x3F);
        }
        // `min` is the smallest code point that needs this length, so E0 80 80 is refused as an
        // overlong zero.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        p_ += extra + 1;
        return true;
    }

    // Keys repeat in every record: a plain key seen before is shared instead of
    // allocated again.
    bool parse_key(QString& out)
    {
        // The scan uses its own pointer and leaves p_ on the opening quote, where parse_string()
        // has to start if the key turns out not to be plain.
        const char* begin = p_ + 1;
        const char* run = begin;
        while (run < end_ && *run != '"' && *run != '\\' && static_cast<unsigned char>(*run) >= 0x20 &&
               static_cast<unsigned char>(*run) < 0x80) {
            ++run;
        }
        if (run >= end_ || *run != '"') return parse_string(out);
        const QByteArrayView raw(begin, run - begin);
        for (const auto& [bytes, key] : key_cache_) {
            if (bytes == raw) {
                // QString shares its data on assignment, so a repeated key costs no new
                // allocation.
                out = key;
                p_ = run + 1;
                return true;
            }
        }
        out = QString::fromLatin1(raw);
        // The cap keeps the linear search short when a document has many different keys; later
        // ones are decoded each time.
        if (key_cache_.size() < 64) key_cache_.emplace_back(raw.toByteArray(), out);
        p_ = run + 1;
        return true;
    }

    bool parse_string(QString& out)
    {
        ++p_;  // opening quote
        // Most strings are plain ASCII without escapes: take them in one go.
        const char* run = p_;
        while (run < end_ && *run != '"' && *run != '\\' && static_cast<unsigned char>(*run) >= 0x20 &&
               static_cast<unsigned char>(*run) < 0x80) {
            ++run;
        }
        if (run < end_ && *run == '"') {
            out = QString::fromLatin1(p_, run - p_);
            p_ = run + 1;
            return true;
        }
        // The plain part already scanned is kept and the slow loop goes on from there. It appends,
        // so `out` must arrive empty.
        out.reserve(static_cast<qsizetype>(run - p_) + 16);
        out.append(QLatin1StringView(p_, run - p_));
        p_ = run;
        while (true) {
            if (p_ >= end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            // Raw control characters are not allowed in JSON strings; a line break has to be
            // written as \n.
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++p_ >= end_) return false;
                const char e = *p_++;
                switch (e) {
                case '"': out.append(QChar(u'"')); break;
                case '\\': out.append(QChar(u'\\')); break;
                case '/': out.append(QChar(u'/')); break;
                case 'b': out.append(QChar(u'\b')); break;
                case 'f': out.append(QChar(u'\f')); break;
                case 'n': out.append(QChar(u'\n')); break;
                case 'r': out.append(QChar(u'\r')); break;
                case 't': out.append(QChar(u'\t')); break;
                case 'u': {
                    char16_t unit = 0;
                    if (!parse_hex4(unit)) return false;
                    // A pair becomes one character; a lone half is valid JSON but
                    // no text, so it reads as the replacement character.
                    if (QChar::isHighSurrogate(unit) && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                        const char* save = p_;
                        p_ += 2;
                        char16_t low = 0;
                        if (!parse_hex4(low)) return false;
                        if (QChar::isLowSurrogate(low)) {
                            out.append(QChar(unit));
                            out.append(QChar(low));
                            break;
                        }
                        p_ = save;
                    }
                    out.append(QChar::isSurrogate(unit) ? QChar(QChar::ReplacementCharacter) : QChar(unit));
                    break;
                }
                default:
                    return false;
                }
                continue;
            }
            if (c < 0x80) {
                out.append(QChar(static_cast<char16_t>(c)));
                ++p_;
                continue;
            }
            char32_t cp = 0;
            if (!decode_utf8(cp)) return false;
            // QString stores UTF-16, so a code point beyond U+FFFF needs two units: U+1F600 is
            // appended as D83D and DE00.
            if (cp >= 0x10000) {
                out.append(QChar(QChar::highSurrogate(cp)));
                out.append(QChar(QChar::lowSurrogate(cp)));
            } else {
                out.append(QChar(static_cast<char16_t>(cp)));
            }
        }
    }

    // The next unread byte; it is compared with end_ before being read, as the text is not assumed
    // to end in a zero.
    const char* p_;
    const char* end_;
    qint64 values_ = 0;
    // Raw key bytes beside their decoded text, kept for the life of the parser and so shared
    // between elements.
    std::vector<std::pair<QByteArray, QString>> key_cache_;
};

}  // namespace

const JsonValue* JsonValue::find(QLatin1StringView key) const
{
    // Searched from the back, so the last of several equal keys wins: {"a":1,"a":2} gives 2. A
    // value without members gives nullptr.
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (it->key == key) return &it->value;
    }
    return nullptr;
}

// The tree copies its strings, so `text` is needed only during the call.
std::optional<JsonValue> JsonValue::parse(const QByteArray& text)
{
    JsonValue value;
    Parser parser(text.constData(), text.constData() + text.size());
    if (!parser.parse_document(value)) return std::nullopt;
    return value;
}

// Elements passed on before an error are not taken back, so after false the caller has to discard
// what `take` collected if it wants all or nothing.
bool JsonValue::parse_elements(const QByteArray& text, const std::function<bool(JsonValue&&)>& take)
{
    Parser parser(text.constData(), text.constData() + text.size());
    return parser.parse_elements(take);
}

}  // namespace ambrel
