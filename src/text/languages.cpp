/*
 * Maps each Language to its tag and back through one constant table. languageTag scans it by
 * language, and languageForTag scans it by tag after lower-casing ASCII letters and turning "_"
 * into "-". Lookup tries the whole tag first and then only its primary subtag.
 */
#include "text/languages.h"

#include <string>

namespace {

struct LanguageTag {
    Language language;
    std::string_view tag;
};

// Row order matters to languageForTag's second pass: the first row whose primary subtag matches
// wins.
constexpr std::array<LanguageTag, allLanguages.size()> tags{{
    {Language::english, "en"},
    {Language::german, "de"},
    {Language::french, "fr"},
    {Language::spanish, "es"},
    {Language::italian, "it"},
    {Language::portugueseBrazil, "pt-BR"},
    {Language::polish, "pl"},
    {Language::russian, "ru"},
    {Language::turkish, "tr"},
    {Language::japanese, "ja"},
    {Language::chineseSimplified, "zh-CN"},
    {Language::korean, "ko"},
    {Language::arabic, "ar"},
    {Language::hebrew, "he"},
}};

// Tags are ASCII; a locale-dependent comparison could match other letters
// (the Turkish dotless i).
char normalised(char c)
{
    if (c == '_') return '-';
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string normalisedTag(std::string_view tag)
{
    std::string result;
    for (const char c : tag) result += normalised(c);
    return result;
}

std::string_view primarySubtag(std::string_view tag)
{
    return tag.substr(0, tag.find('-'));
}

}  // namespace

std::string_view languageTag(Language language)
{
    for (const LanguageTag& entry : tags)
        if (entry.language == language) return entry.tag;
    // A language with no row here gets English's tag.
    return "en";
}

std::optional<Language> languageForTag(std::string_view tag)
{
    const std::string wanted = normalisedTag(tag);
    // An empty tag names no language; without this check the primary pass would compare empty
    // subtags.
    if (wanted.empty()) return std::nullopt;
    for (const LanguageTag& entry : tags)
        if (normalisedTag(entry.tag) == wanted) return entry.language;
    // Example: "DE_at" normalises to "de-at", matches no whole tag, and its primary "de" finds
    // German.
    const std::string_view wantedPrimary = primarySubtag(wanted);
    for (const LanguageTag& entry : tags)
        if (primarySubtag(normalisedTag(entry.tag)) == wantedPrimary) return entry.language;
    return std::nullopt;
}

bool sameLanguageTag(std::string_view a, std::string_view b)
{
    return normalisedTag(a) == normalisedTag(b);
}

bool isRightToLeft(Language language)
{
    return language == Language::arabic || language == Language::hebrew;
}
