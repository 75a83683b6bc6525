/*
 * Looks a language code up in a fixed list of 25. The match is exact and case-sensitive, so "en"
 * is found while "EN", "en-US" and an empty code are not. Each code here is also in the table of
 * whisper_languages.cpp, so a change to one spelling must be made in both.
 */
#include "catalogue/parakeet_languages.h"

#include <QLatin1StringView>
#include <algorithm>
#include <array>

namespace ambrel {

bool parakeet_knows_language(const QString& code)
{
    static constexpr std::array<QLatin1StringView, 25> kCodes = {{
        QLatin1StringView("bg"), QLatin1StringView("cs"), QLatin1StringView("da"), QLatin1StringView("de"),
        QLatin1StringView("el"), QLatin1StringView("en"), QLatin1StringView("es"), QLatin1StringView("et"),
        QLatin1StringView("fi"), QLatin1StringView("fr"), QLatin1StringView("hr"), QLatin1StringView("hu"),
        QLatin1StringView("it"), QLatin1StringView("lt"), QLatin1StringView("lv"), QLatin1StringView("mt"),
        QLatin1StringView("nl"), QLatin1StringView("pl"), QLatin1StringView("pt"), QLatin1StringView("ro"),
        QLatin1StringView("ru"), QLatin1StringView("sk"), QLatin1StringView("sl"), QLatin1StringView("sv"),
        QLatin1StringView("uk"),
    }};
    return std::find(kCodes.begin(), kCodes.end(), code) != kCodes.end();
}

}  // namespace ambrel
