/*
 * Holds the table of language codes with their English names and gives access to it in two ways:
 * as a view of the whole table in its written order, or as a search for one code. The table is
 * constant, so both can be used from several threads without a lock.
 */
#include "catalogue/whisper_languages.h"

#include <array>

namespace ambrel {
namespace {

// The size is written out: a row added without raising the 100 does not compile, and a row removed
// without lowering it leaves a default entry at the end. Codes are not all two letters long
// ("haw", "yue"), and Javanese is "jw" here, so a search for "jv" finds nothing.
constexpr std::array<WhisperLanguage, 100> kLanguages{{
    {"en", "English"},     {"zh", "Chinese"},    {"de", "German"},        {"es", "Spanish"},
    {"ru", "Russian"},     {"ko", "Korean"},     {"fr", "French"},        {"ja", "Japanese"},
    {"pt", "Portuguese"},  {"tr", "Turkish"},    {"pl", "Polish"},        {"ca", "Catalan"},
    {"nl", "Dutch"},       {"ar", "Arabic"},     {"sv", "Swedish"},       {"it", "Italian"},
    {"id", "Indonesian"},  {"hi", "Hindi"},      {"fi", "Finnish"},       {"vi", "Vietnamese"},
    {"he", "Hebrew"},      {"uk", "Ukrainian"},  {"el", "Greek"},         {"ms", "Malay"},
    {"cs", "Czech"},       {"ro", "Romanian"},   {"da", "Danish"},        {"hu", "Hungarian"},
    {"ta", "Tamil"},       {"no", "Norwegian"},  {"th", "Thai"},          {"ur", "Urdu"},
    {"hr", "Croatian"},    {"bg", "Bulgarian"},  {"lt", "Lithuanian"},    {"la", "Latin"},
    {"mi", "Maori"},       {"ml", "Malayalam"},  {"cy", "Welsh"},         {"sk", "Slovak"},
    {"te", "Telugu"},      {"fa", "Persian"},    {"lv", "Latvian"},       {"bn", "Bengali"},
    {"sr", "Serbian"},     {"az", "Azerbaijani"}, {"sl", "Slovenian"},    {"kn", "Kannada"},
    {"et", "Estonian"},    {"mk", "Macedonian"}, {"br", "Breton"},        {"eu", "Basque"},
    {"is", "Icelandic"},   {"hy", "Armenian"},   {"ne", "Nepali"},        {"mn", "Mongolian"},
    {"bs", "Bosnian"},     {"kk", "Kazakh"},     {"sq", "Albanian"},      {"sw", "Swahili"},
    {"gl", "Galician"},    {"mr", "Marathi"},    {"pa", "Punjabi"},       {"si", "Sinhala"},
    {"km", "Khmer"},       {"sn", "Shona"},      {"yo", "Yoruba"},        {"so", "Somali"},
    {"af", "Afrikaans"},   {"oc", "Occitan"},    {"ka", "Georgian"},      {"be", "Belarusian"},
    {"tg", "Tajik"},       {"sd", "Sindhi"},     {"gu", "Gujarati"},      {"am", "Amharic"},
    {"yi", "Yiddish"},     {"lo", "Lao"},        {"uz", "Uzbek"},         {"fo", "Faroese"},
    {"ht", "Haitian Creole"}, {"ps", "Pashto"},  {"tk", "Turkmen"},       {"nn", "Nynorsk"},
    {"mt", "Maltese"},     {"sa", "Sanskrit"},   {"lb", "Luxembourgish"}, {"my", "Myanmar"},
    {"bo", "Tibetan"},     {"tl", "Tagalog"},    {"mg", "Malagasy"},      {"as", "Assamese"},
    {"tt", "Tatar"},       {"haw", "Hawaiian"},  {"ln", "Lingala"},       {"ha", "Hausa"},
    {"ba", "Bashkir"},     {"jw", "Javanese"},   {"su", "Sundanese"},     {"yue", "Cantonese"},
}};

}  // namespace

std::span<const WhisperLanguage> whisper_languages()
{
    // The view points into the static table and copies nothing, so it stays valid while the
    // program runs.
    return kLanguages;
}

std::optional<WhisperLanguage> find_whisper_language(const QString& code)
{
    for (const WhisperLanguage& language : kLanguages) {
        // The whole code must match, case included: "de" gives German, while "DE", "de-AT" and an
        // empty code run through all the rows and give nothing.
        if (code == QLatin1String(language.code)) {
            return language;
        }
    }
    return std::nullopt;
}

}  // namespace ambrel
