#pragma once

#include <QString>
#include <optional>

namespace ambrel {

// "m:ss" with whole seconds rounded half to even; absent, zero, negative, NaN and
// infinite give "0:00"; more than 2^53 seconds is shown as 2^53 seconds.
QString format_duration(std::optional<double> ms);

// Local "YYYY-MM-DD HH:MM:SS"; "" when the value cannot be represented.
QString format_timestamp(double seconds_since_epoch);

// A size in MB (2^20 bytes) with one decimal: "31.3 MB".
QString format_megabytes(qint64 bytes);

// A download's progress: "42% (13.1 of 31.3 MB)", or "13.1 MB" while the total is
// unknown (negative). Never "100%" before the last byte.
QString format_download_progress(qint64 received, qint64 total);

// A job's progress fraction as a whole percentage, within 0…100.
int fraction_to_percent(double fraction);

// `text` for a label that wraps it: a zero-width space after every `longest`
// characters of a run without a blank (a link, a name, a recogniser's noise). A
// label cannot break such a run and would otherwise grow past its layout.
inline constexpr int WRAPPABLE_RUN = 20;
QString wrappable(const QString& text, int longest = WRAPPABLE_RUN);

}  // namespace ambrel
