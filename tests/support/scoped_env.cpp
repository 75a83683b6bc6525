/*
 * Swaps one environment variable for the guard's lifetime, keeping a variable that was unset apart
 * from one set to an empty value.
 */
#include "support/scoped_env.h"

#include <QtGlobal>

namespace ambrel::test {

ScopedEnv::ScopedEnv(const char* name, std::optional<QByteArray> value) : name_(name)
{
    if (qEnvironmentVariableIsSet(name))
        saved_ = qgetenv(name);
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (saved_)
        qputenv(name_, *saved_);
    else
        qunsetenv(name_);
}

}  // namespace ambrel::test
