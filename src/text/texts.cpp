/*
 * Puts the per-language text tables behind one lookup and fills their brace placeholders.
 * allTextFields pairs each TextTable member's name with a member pointer, so checks can walk every
 * field by name. textsOf selects a language's table and falls back to English. formatText and
 * placeholdersOf scan the same "{name}" syntax. progressWindowTexts expands the progress texts
 * with their widest sample numbers, so a window can be sized before any real value is known.
 */
#include "text/texts.h"

#include <algorithm>

#include "text/translations.h"

// Stringises the member name, so each entry's name always spells the member it points to.
#define SETUP_TEXT_FIELD(name) TextField{#name, &TextTable::name}

// One entry per TextTable member, in declaration order.
const std::array<TextField, 40> allTextFields{
    SETUP_TEXT_FIELD(setupCaption),
    SETUP_TEXT_FIELD(initializing),
    SETUP_TEXT_FIELD(initializingSetup),
    SETUP_TEXT_FIELD(downloadingSetupFiles),
    SETUP_TEXT_FIELD(downloadPercent),
    SETUP_TEXT_FIELD(downloadBytes),
    SETUP_TEXT_FIELD(verifyingDownload),
    SETUP_TEXT_FIELD(downloadFailed),
    SETUP_TEXT_FIELD(preparingToInstall),
    SETUP_TEXT_FIELD(removingPreviousVersion),
    SETUP_TEXT_FIELD(installingApplication),
    SETUP_TEXT_FIELD(installingFiles),
    SETUP_TEXT_FIELD(initializingProduct),
    SETUP_TEXT_FIELD(installationComplete),
    SETUP_TEXT_FIELD(licenseWindowTitle),
    SETUP_TEXT_FIELD(licenseHeading),
    SETUP_TEXT_FIELD(licenseExplanation),
    SETUP_TEXT_FIELD(acceptAgreement),
    SETUP_TEXT_FIELD(declineAgreement),
    SETUP_TEXT_FIELD(nextButton),
    SETUP_TEXT_FIELD(cancelButton),
    SETUP_TEXT_FIELD(exitSetupCaption),
    SETUP_TEXT_FIELD(exitSetupQuestion),
    SETUP_TEXT_FIELD(errorCaption),
    SETUP_TEXT_FIELD(invalidSignatureCaption),
    SETUP_TEXT_FIELD(invalidSignatureText),
    SETUP_TEXT_FIELD(downloadFailedText),
    SETUP_TEXT_FIELD(alreadyRunning),
    SETUP_TEXT_FIELD(noWorkFolder),
    SETUP_TEXT_FIELD(invalidConfiguration),
    SETUP_TEXT_FIELD(unexpectedError),
    SETUP_TEXT_FIELD(cannotStartInstallation),
    SETUP_TEXT_FIELD(notEnoughDiskSpace),
    SETUP_TEXT_FIELD(extractionFailed),
    SETUP_TEXT_FIELD(downloadError),
    SETUP_TEXT_FIELD(uninstallCaption),
    SETUP_TEXT_FIELD(uninstallQuestion),
    SETUP_TEXT_FIELD(uninstallCompleted),
    SETUP_TEXT_FIELD(errorUninstalling),
    SETUP_TEXT_FIELD(websiteShortcut),
};

#undef SETUP_TEXT_FIELD

const TextTable& textsOf(Language language)
{
    switch (language) {
    case Language::english: return englishTexts;
    case Language::german: return germanTexts;
    case Language::french: return frenchTexts;
    case Language::spanish: return spanishTexts;
    case Language::italian: return italianTexts;
    case Language::portugueseBrazil: return portugueseBrazilTexts;
    case Language::polish: return polishTexts;
    case Language::russian: return russianTexts;
    case Language::turkish: return turkishTexts;
    case Language::japanese: return japaneseTexts;
    case Language::chineseSimplified: return chineseSimplifiedTexts;
    case Language::korean: return koreanTexts;
    case Language::arabic: return arabicTexts;
    case Language::hebrew: return hebrewTexts;
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return englishTexts;
}

std::string formatText(std::string_view text,
                       std::initializer_list<std::pair<std::string_view, std::string_view>> values)
{
    std::string result;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t open = text.find('{', position);
        // With no '{' left, close is npos as well, so both cases end the loop at the check below.
        const std::size_t close = open == std::string_view::npos ? open : text.find('}', open);
        // Stops at the first '{' that has no '}' after it; the text from position on is copied
        // verbatim after the loop.
        if (close == std::string_view::npos) break;
        result.append(text.substr(position, open - position));
        // Example: for "{percent}%", open is 0 and close is 8, so the name is the 7 characters
        // "percent".
        const std::string_view name = text.substr(open + 1, close - open - 1);
        // A linear search; if a name is given twice, the first pair wins.
        const auto* value = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
        if (value != values.end())
            result.append(value->second);
        else
            result.append(text.substr(open, close - open + 1));
        // Scanning resumes after the closing brace in `text`, never inside the appended value.
        position = close + 1;
    }
    // Copies the tail after the last placeholder, or the whole text when it had none.
    result.append(text.substr(std::min(position, text.size())));
    return result;
}

// Uses the same scan as formatText. Names may repeat, and a '{' inside braces stays in the name:
// "{a{b}" yields "a{b".
std::vector<std::string> placeholdersOf(std::string_view text)
{
    std::vector<std::string> names;
    std::size_t position = 0;
    while (true) {
        const std::size_t open = text.find('{', position);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('}', open);
        if (close == std::string_view::npos) break;
        names.emplace_back(text.substr(open + 1, close - open - 1));
        position = close + 1;
    }
    return names;
}

std::vector<std::string> progressWindowTexts(const TextTable& texts)
{
    std::vector<std::string> lines;
    for (const std::string_view text :
         {texts.initializing, texts.verifyingDownload, texts.downloadFailed, texts.preparingToInstall,
          texts.removingPreviousVersion, texts.installingApplication, texts.installingFiles, texts.initializingProduct,
          texts.installationComplete})
        lines.emplace_back(text);
    // Speeds up to 100 MB/s and sizes up to 10 GB without an announced total.
    for (const std::string_view status : {texts.downloadingSetupFiles, texts.initializingSetup}) {
        // In English, this gives "Downloading setup files... 100% - 99999 KB/s".
        lines.push_back(formatText(texts.downloadPercent, {{"status", status}, {"percent", "100"}, {"speed", "99999"}}));
        // In English, the second pass gives "Initializing setup... 9999999 KB - 99999 KB/s".
        lines.push_back(formatText(texts.downloadBytes, {{"status", status}, {"size", "9999999"}, {"speed", "99999"}}));
    }
    return lines;
}
