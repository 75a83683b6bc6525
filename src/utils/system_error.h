#pragma once

#include <QString>
#include <cerrno>
#include <cstring>
#include <exception>

namespace ambrel {

// An exception's text; ours are UTF-8.
inline QString exception_text(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// The system's text for the last failed call's errno, read at once.
inline QString system_error()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace ambrel
