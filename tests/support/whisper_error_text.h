#pragma once

#include "native/whisper_runtime_error.h"

#include <QString>
#include <functional>

namespace ambrel::test {

// The text of the WhisperRuntimeError that fn throws, or "<no error>".
inline QString error_of(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const WhisperRuntimeError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

}  // namespace ambrel::test
