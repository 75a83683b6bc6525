#pragma once

#include <QString>
#include <optional>

namespace ambrel {

// "m:ss" with whole seconds rounded half to even; absent, zero and negative give "0:00".
QString format_duration(std::optional<double> ms);

// Local "YYYY-MM-DD HH:MM:SS"; "" when the value cannot be represented.
QString format_timestamp(double seconds_since_epoch);

}  // namespace ambrel
