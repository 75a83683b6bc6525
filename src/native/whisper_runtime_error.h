#pragma once

#include <QString>
#include <stdexcept>

namespace ambrel {

// Ends the message of a search that found no usable libraries: how to give them.
inline constexpr char LIBRARY_SEARCH_HINT[] =
    "Set AMBREL_WHISPER_LIB_DIR to the folder that holds libwhisper and the libggml "
    "libraries, or build Ambrel with its bundled whisper.cpp (the default; "
    "AMBREL_WHISPER_SOURCE names its source for a build without network).";

// The one error type of the speech runtime binding.
class WhisperRuntimeError : public std::runtime_error {
public:
    explicit WhisperRuntimeError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
    explicit WhisperRuntimeError(const std::string& message) : std::runtime_error(message) {}

    QString message() const { return QString::fromUtf8(what()); }
};

}  // namespace ambrel
