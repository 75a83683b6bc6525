#pragma once

// Lenient conversions applied to values read from the settings and history
// files, and the one text layout both files are written in.

#include <QByteArray>
#include <nlohmann/json.hpp>
#include <optional>

namespace ambrel::json_conversions {

// A number (fraction truncated toward zero), true/false (1/0) or a string holding
// a decimal integer with optional sign and surrounding blanks. Anything else, or a
// value outside the 64-bit range, gives nothing.
std::optional<qint64> to_integer(const nlohmann::json& value);

// to_integer() limited to the range of int.
std::optional<int> to_int(const nlohmann::json& value);

// A number, true/false (1/0) or a string holding a finite decimal number with
// optional exponent and surrounding blanks.
std::optional<double> to_real(const nlohmann::json& value);

// null, false, zero, "" and empty arrays or objects are false; everything else true.
bool truthy(const nlohmann::json& value);

// Two spaces of indentation per level, one member or element per line, ": "
// between key and value, everything outside ASCII as \uXXXX escapes (lower-case
// hex, surrogate pairs beyond U+FFFF), numbers in their shortest round-trip form,
// empty containers as [] or {}, and no newline at the end.
QByteArray dump_ascii(const nlohmann::ordered_json& document);

}  // namespace ambrel::json_conversions
