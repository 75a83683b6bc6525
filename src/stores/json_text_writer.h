#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace ambrel {

// Writes JSON text in the layout of the settings and history files: two spaces
// of indentation per level, one member or element per line, ": " after a key,
// everything outside ASCII as \uXXXX escapes (lower-case hex, surrogate pairs
// beyond U+FFFF), reals in their shortest round-trip form, empty containers as
// [] or {}, and no newline at the end. The text is therefore pure ASCII.
class JsonTextWriter {
public:
    // capacity: the expected size of the text, to spare regrowing a large buffer.
    explicit JsonTextWriter(qsizetype capacity = 0) { out_.reserve(capacity); }

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // Starts an object member; the next call writes its value.
    void key(const char* name);

    void value(const QString& text);
    void value(qint64 number);
    void value(int number) { value(static_cast<qint64>(number)); }
    // Non-finite reals have no JSON form and are written as null.
    void value(double number);
    void value(bool flag);
    void null();
    void value(const std::optional<QString>& text) { text ? value(*text) : null(); }
    void value(const std::optional<double>& number) { number ? value(*number) : null(); }

    QByteArray take() { return std::move(out_); }

private:
    void _begin_value();
    void _newline(std::size_t depth);

    QByteArray out_;
    std::vector<int> counts_;  // elements written so far, per open container
    bool after_key_ = false;
};

// The shortest text that reads back to the same double, in the usual notation:
// fixed with at least one decimal for exponents -4..15 ("1700000000.25", "0.0"),
// else scientific with a signed two-digit exponent ("1e+16", "1.5e-05").
QByteArray shortest_real_text(double value);

}  // namespace ambrel
