#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace ambrel {

struct JsonMember;

// One parsed JSON value. Strings are decoded to UTF-16 while parsing, so the
// stores take them over without another conversion; numbers keep whether they
// were written as integers.
struct JsonValue {
    enum class Type : unsigned char { Null, Bool, Integer, Real, String, Array, Object };

    Type type = Type::Null;
    bool boolean = false;
    qint64 integer = 0;
    double real = 0.0;
    QString string;
    std::vector<JsonValue> items;                         // Array
    std::vector<JsonMember> members;  // Object, in text order

    bool is_null() const { return type == Type::Null; }
    bool is_string() const { return type == Type::String; }
    bool is_number() const { return type == Type::Integer || type == Type::Real; }
    bool is_array() const { return type == Type::Array; }
    bool is_object() const { return type == Type::Object; }
    double number() const { return type == Type::Integer ? static_cast<double>(integer) : real; }

    // The member's value (the last one when a key repeats), or null.
    const JsonValue* find(QLatin1StringView key) const;

    // A parsed value takes about a hundred bytes however short its text ("0,"),
    // so a hostile file of a few megabytes would need gigabytes: a document (or
    // one element of parse_elements) holding more values than this is refused.
    static constexpr qint64 MAX_VALUES = qint64(1) << 20;

    // Parses UTF-8 JSON text (RFC 8259; a leading byte-order mark is skipped).
    // Nothing for invalid JSON, undecodable text, nesting deeper than 512 levels
    // or more than MAX_VALUES values.
    static std::optional<JsonValue> parse(const QByteArray& text);

    // Parses text whose top level is an array and hands each element to take as
    // soon as it is complete, so only one element is held at a time. Stops at the
    // first false from take. False for invalid text (as parse, the limit applying
    // per element), a top level that is no array, or a refusal by take.
    static bool parse_elements(const QByteArray& text, const std::function<bool(JsonValue&&)>& take);
};

// A plain struct rather than std::pair: pair's constraints need JsonValue
// complete, which it is not yet where members is declared (clang rejects it).
struct JsonMember {
    QString key;
    JsonValue value;
};

}  // namespace ambrel
