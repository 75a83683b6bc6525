#pragma once

#include <QDateTime>

namespace ambrel {

// Now as wall-clock seconds since the Unix epoch, to the millisecond: the unit of
// every point in time the records keep.
inline double now_seconds()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

}  // namespace ambrel
