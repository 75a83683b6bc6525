#include "stores/json_conversions.h"

#include <QRegularExpression>
#include <QString>
#include <cmath>
#include <limits>

namespace ambrel::json_conversions {

namespace {

// Fits a truncated real into qint64; 2^63 itself is already out of range.
std::optional<qint64> truncate_real(double value)
{
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::trunc(value);
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (whole >= kLimit || whole < -kLimit) return std::nullopt;
    return static_cast<qint64>(whole);
}

}  // namespace

std::optional<qint64> to_integer(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::number_integer:
        return value.get<qint64>();
    case nlohmann::json::value_t::number_unsigned: {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return std::nullopt;
        return static_cast<qint64>(v);
    }
    case nlohmann::json::value_t::number_float:
        return truncate_real(value.get<double>());
    case nlohmann::json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case nlohmann::json::value_t::string: {
        static const QRegularExpression kInteger(QStringLiteral("^[+-]?[0-9]+$"));
        const QString text = QString::fromStdString(value.get_ref<const std::string&>()).trimmed();
        if (!kInteger.match(text).hasMatch()) return std::nullopt;
        bool ok = false;
        const qint64 v = text.toLongLong(&ok);
        return ok ? std::optional<qint64>(v) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<int> to_int(const nlohmann::json& value)
{
    const std::optional<qint64> v = to_integer(value);
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*v);
}

std::optional<double> to_real(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        return value.get<double>();
    case nlohmann::json::value_t::boolean:
        return value.get<bool>() ? 1.0 : 0.0;
    case nlohmann::json::value_t::string: {
        static const QRegularExpression kDecimal(
            QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
        const QString text = QString::fromStdString(value.get_ref<const std::string&>()).trimmed();
        if (!kDecimal.match(text).hasMatch()) return std::nullopt;
        bool ok = false;
        const double v = text.toDouble(&ok);
        return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

bool truthy(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return false;
    case nlohmann::json::value_t::boolean:
        return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        return value.get<double>() != 0.0;
    case nlohmann::json::value_t::string:
        return !value.get_ref<const std::string&>().empty();
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
        return !value.empty();
    default:
        return true;
    }
}

QByteArray dump_ascii(const nlohmann::ordered_json& document)
{
    // The library prints doubles in their shortest round-trip form and escapes
    // with lower-case hex; "replace" keeps a stray invalid byte from throwing.
    const std::string text = document.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace ambrel::json_conversions
