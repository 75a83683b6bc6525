#pragma once

#include <QString>
#include <optional>

namespace ambrel {

struct TranscriptionSegment {
    qint64 id = 0;
    QString text;
    qint64 start_ms = 0;
    qint64 end_ms = 0;
    std::optional<double> confidence;

    bool operator==(const TranscriptionSegment&) const = default;
};

}  // namespace ambrel
