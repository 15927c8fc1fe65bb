/*
 * Checks the localized text tables and the helpers around them. Every language's table must give
 * each field non-empty, well-formed UTF-8 with the same placeholders as English, and some fields
 * must actually differ from English. formatText must substitute named placeholders in a single
 * pass, and tags must map to languages by exact tag, then by the part before the separator.
 * chooseLanguage must prefer a forced tag, then the installed one, then the user's, then English,
 * and the licence lookup falls back to a general text. The last test changes the process-wide
 * display language read by texts() and sets it back to English.
 */
#include "text/display_language.h"
#include "text/languages.h"
#include "text/texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Sorting makes the comparison ignore order, so a translation may move its placeholders around the
// sentence and still match English.
std::vector<std::string> sortedPlaceholders(std::string_view text)
{
    std::vector<std::string> names = placeholdersOf(text);
    std::sort(names.begin(), names.end());
    return names;
}

// Well-formed UTF-8 without overlong forms or surrogates: what toWide turns
// into the same characters on every system.
bool isWellFormedUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        int length = 0;
        char32_t codePoint = 0;
        // ASCII bytes stand alone. Bytes 0x80 to 0xC1 fall to the final else: a continuation byte
        // cannot lead, and C0 or C1 could only begin an overlong two-byte form.
        if (byte < 0x80) {
            ++i;
            continue;
        } else if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2;
            // The lead byte keeps 5 payload bits for two bytes, 4 for three and 3 for four; the
            // rest come six at a time from continuation bytes.
            codePoint = byte & 0x1F;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3;
            codePoint = byte & 0x0F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4;
            codePoint = byte & 0x07;
        } else {
            // F5 to FF would start code points above U+10FFFF, so they are refused as lead bytes.
            return false;
        }
        // A sequence cut short by the end of the text is refused, so the loop below never reads
        // past the view.
        if (i + length > text.size()) return false;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            // Each following byte must have the form 10xxxxxx.
            if ((next & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // This is the smallest code point that needs this many bytes; anything lower was encoded
        // overlong. Example: E0 80 80 decodes to 0, which is under 0x800, so it is refused.
        const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        // F4 90 80 80 decodes to 0x110000 and fails the upper bound. ED A0 80 decodes to 0xD800, a
        // UTF-16 surrogate, and is refused as well.
        if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace

// Walks every table through the allTextFields list of member pointers, so any field listed there
// is checked in every language.
TEST(Texts, EveryLanguageHasEveryTextWithEnglishPlaceholders)
{
    const TextTable& english = textsOf(Language::english);
    for (const Language language : allLanguages) {
        const TextTable& table = textsOf(language);
        for (const TextField& field : allTextFields) {
            // The trace adds the language tag and field name to any failure below; without it a
            // failure would not show which of the many loop cases failed.
            SCOPED_TRACE(std::string(languageTag(language)) + " " + std::string(field.name));
            const std::string_view text = table.*field.field;
            EXPECT_FALSE(text.empty());
            EXPECT_TRUE(isWellFormedUtf8(text));
            // English is the reference. A translation that drops or misspells a placeholder fails
            // here, because formatText leaves an unmatched name as written.
            EXPECT_EQ(sortedPlaceholders(text), sortedPlaceholders(english.*field.field));
        }
    }
}

TEST(Texts, EveryLanguageButEnglishIsTranslated)
{
    // A table copied from English and never translated would pass every
    // other check: the licence window's own texts must differ.
    const TextTable& english = textsOf(Language::english);
    for (const Language language : allLanguages) {
        if (language == Language::english) continue;
        SCOPED_TRACE(std::string(languageTag(language)));
        const TextTable& table = textsOf(language);
        // Only these seven fields must differ from English; the other fields may equal it.
        for (auto field : {&TextTable::licenseHeading, &TextTable::acceptAgreement, &TextTable::declineAgreement,
                           &TextTable::nextButton, &TextTable::cancelButton, &TextTable::exitSetupQuestion,
                           &TextTable::uninstallQuestion})
            EXPECT_NE(table.*field, english.*field);
    }
}

// Pins the English table to exact strings. Plain texts are compared directly, and texts with
// placeholders are first run through formatText with sample values.
TEST(Texts, EnglishIsWhatSetupHasAlwaysShown)
{
    const TextTable& english = textsOf(Language::english);
    struct Case {
        // A pointer to a string_view member of TextTable, so one case list can address any field.
        std::string_view TextTable::* field;
        std::string_view text;
    } const cases[] = {
        {&TextTable::setupCaption, "Setup"},
        {&TextTable::initializing, "Initializing..."},
        {&TextTable::verifyingDownload, "Verifying download..."},
        {&TextTable::downloadFailed, "Download failed!"},
        {&TextTable::preparingToInstall, "Preparing to install..."},
        {&TextTable::removingPreviousVersion, "Removing previous version..."},
        {&TextTable::installingApplication, "Installing the application..."},
        {&TextTable::installingFiles, "Installing files..."},
        {&TextTable::initializingProduct, "Initializing product..."},
        {&TextTable::installationComplete, "Installation complete!"},
        {&TextTable::licenseHeading, "License Agreement"},
        {&TextTable::licenseExplanation,
         "You must accept the terms of this agreement before continuing with the installation."},
        {&TextTable::acceptAgreement, "I accept the agreement"},
        {&TextTable::declineAgreement, "I do not accept the agreement"},
        {&TextTable::nextButton, "Next"},
        {&TextTable::cancelButton, "Cancel"},
        {&TextTable::exitSetupCaption, "Exit Setup"},
        {&TextTable::exitSetupQuestion,
         "Setup is not complete.  If you exit now, the program will not be installed.\n\n"
         "You may run Setup again at another time to complete the installation.\n\nExit Setup?"},
        {&TextTable::errorCaption, "Error"},
        {&TextTable::invalidSignatureCaption, "Invalid data signature"},
        {&TextTable::invalidSignatureText, "Setup cannot continue. Please re-download and try again."},
        {&TextTable::alreadyRunning, "Setup is already running."},
        {&TextTable::uninstallCaption, "Uninstall"},
        {&TextTable::uninstallCompleted, "Uninstall completed."},
        {&TextTable::errorUninstalling, "Error uninstalling."},
    };
    for (const Case& c : cases) EXPECT_EQ(english.*c.field, c.text);

    struct Formatted {
        std::string_view TextTable::* field;
        // Name and value pairs, passed to formatText as given.
        std::initializer_list<std::pair<std::string_view, std::string_view>> values;
        std::string text;
    } const formatted[] = {
        {&TextTable::licenseWindowTitle, {{"product", "Vexo"}, {"version", "1.2"}},
         "Vexo 1.2 Setup - License Agreement"},
        {&TextTable::downloadFailedText, {{"host", "setup.vexo.example"}},
         "Download failed!\nPlease try later, or visit setup.vexo.example to contact support."},
        {&TextTable::uninstallQuestion, {{"product", "Vexo"}}, "Would you like to uninstall Vexo?"},
        {&TextTable::websiteShortcut, {{"product", "Vexo"}}, "Vexo on the Web"},
        {&TextTable::extractionFailed, {{"error", "Invalid entry name in bundle: ../x"}},
         "Invalid entry name in bundle: ../x"},
        {&TextTable::downloadError, {{"error", "HTTP 404"}}, "HTTP 404"},
    };
    // The two error fields format to exactly the error text, so English adds nothing around
    // {error}.
    for (const Formatted& c : formatted) EXPECT_EQ(formatText(english.*c.field, c.values), c.text);
}

// The cases show a single left-to-right pass. A value containing braces is copied out unscanned,
// so "{a}" with a = "{b}" gives "{b}". Names without a value and an unclosed brace stay as
// written, and multibyte text around placeholders passes through unchanged.
TEST(FormatText, ReplacesNamedPlaceholders)
{
    struct Case {
        const char* name;
        std::string_view text;
        std::initializer_list<std::pair<std::string_view, std::string_view>> values;
        std::string expected;
    } const cases[] = {
        {"each once", "{a} and {b}", {{"a", "1"}, {"b", "2"}}, "1 and 2"},
        {"repeated", "{a}{a}", {{"a", "x"}}, "xx"},
        {"any order of values", "{b}-{a}", {{"a", "1"}, {"b", "2"}}, "2-1"},
        {"no value stays as written", "{a} {c}", {{"a", "1"}}, "1 {c}"},
        {"a value is not scanned again", "{a}", {{"a", "{b}"}, {"b", "no"}}, "{b}"},
        {"unclosed brace", "50 {a", {{"a", "1"}}, "50 {a"},
        {"no placeholders", "Next", {}, "Next"},
        {"empty", "", {{"a", "1"}}, ""},
        {"multibyte around", "« {p} »", {{"p", "Ünïcode"}}, "« Ünïcode »"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatText(c.text, c.values), c.expected);
    }
}

// Matching ignores case and accepts '-' or '_' as the separator. A tag with no exact match falls
// back to the part before the separator, so pt-PT and plain pt give Brazilian Portuguese. That
// part must match as a whole: "d", "deu", "-de" and "iw" find nothing, and Hebrew is reached only
// through he.
TEST(LanguageForTag, ExactTagThenPrimaryLanguage)
{
    struct Case {
        std::string_view tag;
        std::optional<Language> language;
    } const cases[] = {
        {"de", Language::german},
        {"DE", Language::german},
        {"de-AT", Language::german},
        {"de_CH", Language::german},
        {"en-GB", Language::english},
        {"pt-BR", Language::portugueseBrazil},
        {"pt-br", Language::portugueseBrazil},
        {"pt", Language::portugueseBrazil},
        {"pt-PT", Language::portugueseBrazil},
        {"zh-CN", Language::chineseSimplified},
        {"zh", Language::chineseSimplified},
        {"ja-JP", Language::japanese},
        {"ko-KR", Language::korean},
        {"ar-SA", Language::arabic},
        {"he-IL", Language::hebrew},
        {"tr-TR", Language::turkish},
        {"TR", Language::turkish},
        {"xx", std::nullopt},
        {"", std::nullopt},
        {"d", std::nullopt},
        {"-de", std::nullopt},
        {"deu", std::nullopt},
        {"iw", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag));
        EXPECT_EQ(languageForTag(c.tag), c.language);
    }
}

// Round trip: each language's own tag must map back to it, which keeps languageTag and
// languageForTag in step.
TEST(LanguageForTag, EveryLanguageByItsOwnTag)
{
    for (const Language language : allLanguages) EXPECT_EQ(languageForTag(languageTag(language)), language);
}

TEST(IsRightToLeft, ArabicAndHebrewOnly)
{
    for (const Language language : allLanguages) {
        const bool expected = language == Language::arabic || language == Language::hebrew;
        EXPECT_EQ(isRightToLeft(language), expected) << languageTag(language);
    }
}

// A tag that maps to no language is skipped, not taken as English. Example: forced "xx" with user
// "ru-RU" gives Russian. The user's tag also falls back to its primary language, so fr-CA gives
// French.
TEST(ChooseLanguage, ForcedThenInstalledThenUserThenEnglish)
{
    struct Case {
        const char* name;
        std::string_view forced, installed, user;
        Language expected;
    } const cases[] = {
        {"user's language", "", "", "de-DE", Language::german},
        {"user's primary language", "", "", "fr-CA", Language::french},
        {"user's language not spoken", "", "", "fi-FI", Language::english},
        {"nothing known", "", "", "", Language::english},
        {"forced wins", "ja", "de", "fr-FR", Language::japanese},
        {"forced in any case", "AR", "", "en-US", Language::arabic},
        {"unknown forced is ignored", "xx", "", "ru-RU", Language::russian},
        {"installation's language for the uninstaller", "", "he", "en-US", Language::hebrew},
        {"forced over the installation's", "ko", "he", "en-US", Language::korean},
        {"broken installed tag is ignored", "", "??", "pl-PL", Language::polish},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseLanguage(c.forced, c.installed, c.user), c.expected);
    }
}

// Tags in the list match regardless of case, so "JA" finds Japanese. A text tagged pt-PT serves
// Brazilian Portuguese when no exact tag exists, and a language with no text gets the general one.
TEST(LicenseTextFor, OwnLanguageElseGeneralLicence)
{
    const std::vector<std::pair<std::string, std::string>> texts{
        {"de", "Deutsch"}, {"JA", "日本語"}, {"pt-PT", "Português europeu"}, {"ar", "عربي"}};
    struct Case {
        Language language;
        std::string expected;
    } const cases[] = {
        {Language::german, "Deutsch"},
        {Language::japanese, "日本語"},
        {Language::arabic, "عربي"},
        {Language::portugueseBrazil, "Português europeu"},
        {Language::french, "General"},
        {Language::english, "General"},
    };
    for (const Case& c : cases) EXPECT_EQ(licenseTextFor(c.language, "General", texts), c.expected);

    // The exact tag wins over one of the same language that comes first.
    EXPECT_EQ(licenseTextFor(Language::portugueseBrazil, "General", {{"pt-PT", "PT"}, {"pt-BR", "BR"}}), "BR");
    // An empty list always yields the general text.
    EXPECT_EQ(licenseTextFor(Language::german, "General", {}), "General");
}

// The chosen language is process-wide state read through texts(). The test puts English back so
// the change does not carry over into tests that run after it.
TEST(DisplayLanguage, TextsFollowTheChosenLanguage)
{
    setDisplayLanguage(Language::german);
    EXPECT_EQ(texts().nextButton, "Weiter");
    setDisplayLanguage(Language::english);
    EXPECT_EQ(texts().nextButton, "Next");
}
