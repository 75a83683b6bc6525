#pragma once

#include <QString>
#include <cerrno>
#include <cstring>

namespace ambrel {

// The system's text for the last failed call's errno, read at once.
inline QString system_error()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace ambrel
