#pragma once

#include <QByteArray>
#include <optional>

namespace ambrel::test {

// Sets (or unsets, with nullopt) an environment variable and restores it when destroyed.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<QByteArray> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<QByteArray> saved_;
};

}  // namespace ambrel::test
