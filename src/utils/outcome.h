#pragma once

#include <QString>
#include <utility>
#include <variant>

namespace ambrel {

// Why an operation gave no value: an error with its text, or a stop the caller asked for.
struct Failure {
    QString message;
    bool aborted = false;

    static Failure error(QString message) { return {std::move(message), false}; }
    static Failure abort() { return {QStringLiteral("aborted"), true}; }
};

// The value of an operation or why there is none, returned by the call itself so
// that a caller never reads shared state afterwards to learn what happened.
template <typename T>
class Outcome {
public:
    Outcome(T value) : state_(std::move(value)) {}
    Outcome(Failure failure) : state_(std::move(failure)) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    // Stopped by the caller's abort check, as opposed to failed.
    bool aborted() const { return !has_value() && std::get<1>(state_).aborted; }
    // The error's text, or "aborted"; empty when there is a value.
    QString error() const { return has_value() ? QString() : std::get<1>(state_).message; }

    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, Failure> state_;
};

}  // namespace ambrel
