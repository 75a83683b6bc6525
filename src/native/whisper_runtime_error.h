#pragma once

#include <QString>
#include <stdexcept>

namespace ambrel {

// The one error type of the speech runtime binding.
class WhisperRuntimeError : public std::runtime_error {
public:
    explicit WhisperRuntimeError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
    explicit WhisperRuntimeError(const std::string& message) : std::runtime_error(message) {}

    QString message() const { return QString::fromUtf8(what()); }
};

}  // namespace ambrel
