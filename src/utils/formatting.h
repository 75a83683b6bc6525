#pragma once

#include <QString>
#include <optional>

namespace ambrel {

// "m:ss" with whole seconds rounded half to even; absent, zero, negative, NaN and
// infinite give "0:00"; more than 2^53 seconds is shown as 2^53 seconds.
QString format_duration(std::optional<double> ms);

// Local "YYYY-MM-DD HH:MM:SS"; "" when the value cannot be represented.
QString format_timestamp(double seconds_since_epoch);

}  // namespace ambrel
