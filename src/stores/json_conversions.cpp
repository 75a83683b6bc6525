/*
 * Reads integers, reals and truth values out of parsed JSON whose type may not match what the
 * caller expects. Each conversion switches on the stored type and answers with an empty optional
 * where the value does not fit, leaving the choice of a default to the caller.
 */
#include "stores/json_conversions.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace ambrel::json_conversions {

namespace {

// Fits a truncated real into qint64; 2^63 itself is already out of range.
std::optional<qint64> truncate_real(double value)
{
    // NaN and infinity go first, because casting them to an integer is undefined behaviour.
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::trunc(value);
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    // The limits differ because -2^63 is a valid qint64 and 2^63 is not. A double holds both
    // exactly, so the comparison does not round.
    if (whole >= kLimit || whole < -kLimit) return std::nullopt;
    return static_cast<qint64>(whole);
}

}  // namespace

std::optional<qint64> to_integer(const JsonValue& value)
{
    switch (value.type) {
    case JsonValue::Type::Integer:
        return value.integer;
    case JsonValue::Type::Real:
        return truncate_real(value.real);
    case JsonValue::Type::Bool:
        return value.boolean ? 1 : 0;
    case JsonValue::Type::String: {
        static const QRegularExpression kInteger(QStringLiteral("^[+-]?[0-9]+$"));
        const QString text = value.string.trimmed();
        // The pattern admits whole numbers only: " +12 " gives 12, while "12.0" and "1e3" give
        // nothing.
        if (!kInteger.match(text).hasMatch()) return std::nullopt;
        bool ok = false;
        const qint64 v = text.toLongLong(&ok);
        // Digits alone do not ensure a fit: "9223372036854775808" matches but overflows, so it
        // gives nothing.
        return ok ? std::optional<qint64>(v) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<int> to_int(const JsonValue& value)
{
    const std::optional<qint64> v = to_integer(value);
    // Compared in 64 bits before narrowing: 3000000000 gives nothing instead of wrapping.
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*v);
}

std::optional<double> to_real(const JsonValue& value)
{
    switch (value.type) {
    case JsonValue::Type::Integer:
        return static_cast<double>(value.integer);
    case JsonValue::Type::Real:
        return std::isfinite(value.real) ? std::optional<double>(value.real) : std::nullopt;
    case JsonValue::Type::Bool:
        return value.boolean ? 1.0 : 0.0;
    case JsonValue::Type::String: {
        static const QRegularExpression kDecimal(
            QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
        const QString text = value.string.trimmed();
        // Accepts "5." and ".5", but keeps out words such as "nan" and "inf".
        if (!kDecimal.match(text).hasMatch()) return std::nullopt;
        bool ok = false;
        const double v = text.toDouble(&ok);
        // Too small for a double: zero, as the same number outside a string reads.
        if (!ok && v == 0.0) return 0.0;
        return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

bool truthy(const JsonValue& value)
{
    switch (value.type) {
    case JsonValue::Type::Null: return false;
    case JsonValue::Type::Bool: return value.boolean;
    case JsonValue::Type::Integer: return value.integer != 0;
    // NaN differs from zero and therefore counts as true.
    case JsonValue::Type::Real: return value.real != 0.0;
    case JsonValue::Type::String: return !value.string.isEmpty();
    case JsonValue::Type::Array: return !value.items.empty();
    case JsonValue::Type::Object: return !value.members.empty();
    }
    return true;
}

const JsonValue* member(const JsonValue& object, const char* key)
{
    return object.find(QLatin1StringView(key));
}

}  // namespace ambrel::json_conversions
