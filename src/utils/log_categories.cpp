/*
 * Defines the logging categories with warnings as their lowest enabled level, and sets the
 * process-wide message pattern.
 */
#include "utils/log_categories.h"

Q_LOGGING_CATEGORY(lcWhisperRuntime, "native.whisper_runtime", QtWarningMsg)
Q_LOGGING_CATEGORY(lcWhisperEngine, "services.whisper_engine", QtWarningMsg)

namespace ambrel {

void use_bare_log_format()
{
    qSetMessagePattern(QStringLiteral("%{message}"));
}

}  // namespace ambrel
