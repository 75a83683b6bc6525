#pragma once

#include <QString>

namespace ambrel {

// Whether Parakeet TDT 0.6B v3 was trained on the language of this Whisper code:
// English and 24 other European languages. It takes no language, so for any other
// the transcript is its best guess in one of these.
bool parakeet_knows_language(const QString& code);

}  // namespace ambrel
