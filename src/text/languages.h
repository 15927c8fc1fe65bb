#pragma once

#include <array>
#include <optional>
#include <string_view>

// The languages Setup speaks. English is the default and the fallback.
enum class Language {
    english,
    german,
    french,
    spanish,
    italian,
    portugueseBrazil,
    polish,
    russian,
    turkish,
    japanese,
    chineseSimplified,
    korean,
    arabic,
    hebrew,
};

inline constexpr std::array allLanguages{
    Language::english,  Language::german,   Language::french,           Language::spanish, Language::italian,
    Language::portugueseBrazil, Language::polish, Language::russian, Language::turkish, Language::japanese,
    Language::chineseSimplified, Language::korean, Language::arabic, Language::hebrew,
};

// The language's tag as written in a configuration's "eulas" and after
// /LANG=: "en", "de", "pt-BR", "zh-CN", ...
std::string_view languageTag(Language language);

// The language a tag names, its letter case ignored and "_" taken for "-":
// the language of exactly that tag, else the one of its primary language
// ("de-AT" is German, "pt-PT" Brazilian Portuguese); none for any other tag.
std::optional<Language> languageForTag(std::string_view tag);

// Whether two tags are the same, letter case and "_" for "-" aside.
bool sameLanguageTag(std::string_view a, std::string_view b);

// Arabic and Hebrew: windows mirrored, text read right to left.
bool isRightToLeft(Language language);
