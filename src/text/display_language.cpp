#include "text/display_language.h"

#include <vector>

namespace {

Language runLanguage = Language::english;

}  // namespace

Language displayLanguage()
{
    return runLanguage;
}

void setDisplayLanguage(Language language)
{
    runLanguage = language;
}

const TextTable& texts()
{
    return textsOf(runLanguage);
}

Language chooseLanguage(std::string_view forcedTag, std::string_view installedTag, std::string_view userTag)
{
    for (const std::string_view tag : {forcedTag, installedTag, userTag})
        if (const std::optional<Language> language = languageForTag(tag)) return *language;
    return Language::english;
}

std::string licenseTextFor(Language language, const std::string& generalText,
                           const std::vector<std::pair<std::string, std::string>>& textsByTag)
{
    // A text for exactly the language's tag wins over one for a tag that
    // only comes to the same language ("de-DE", "pt-PT").
    for (const auto& [tag, text] : textsByTag)
        if (sameLanguageTag(tag, languageTag(language))) return text;
    for (const auto& [tag, text] : textsByTag)
        if (languageForTag(tag) == language) return text;
    return generalText;
}
