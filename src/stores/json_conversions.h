#pragma once

// Lenient conversions applied to values read from the settings and history files.

#include "stores/json_value.h"

#include <optional>

namespace ambrel::json_conversions {

// A number (fraction truncated toward zero), true/false (1/0) or a string holding
// a decimal integer with optional sign and surrounding blanks. Anything else, or a
// value outside the 64-bit range, gives nothing.
std::optional<qint64> to_integer(const JsonValue& value);

// to_integer() limited to the range of int.
std::optional<int> to_int(const JsonValue& value);

// A finite number, true/false (1/0) or a string holding a finite decimal number
// with optional exponent and surrounding blanks.
std::optional<double> to_real(const JsonValue& value);

// The member `key` of an object; absent for a missing key or a value that is no object.
const JsonValue* member(const JsonValue& object, const char* key);

// null, false, zero, "" and empty arrays or objects are false; everything else true.
bool truthy(const JsonValue& value);

}  // namespace ambrel::json_conversions
