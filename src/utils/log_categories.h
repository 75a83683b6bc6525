#pragma once

#include <QLoggingCategory>

// One category per logging module; warnings and errors are on, info and debug off
// unless QT_LOGGING_RULES says otherwise.
Q_DECLARE_LOGGING_CATEGORY(lcWhisperRuntime)
Q_DECLARE_LOGGING_CATEGORY(lcWhisperEngine)

namespace ambrel {

// Log lines are written as the bare message, without category or level prefix.
void use_bare_log_format();

}  // namespace ambrel
