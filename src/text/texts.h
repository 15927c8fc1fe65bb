#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/languages.h"

// Every text Setup shows a person, in UTF-8, one table per language.
// Placeholders are names in braces ("{product}"), filled by formatText; every
// language uses the same ones as English. Line breaks are "\n".
struct TextTable {
    // Progress windows: caption, status lines.
    std::string_view setupCaption;
    std::string_view initializing;
    std::string_view initializingSetup;
    std::string_view downloadingSetupFiles;
    std::string_view downloadPercent;  // {status} {percent} {speed}
    std::string_view downloadBytes;    // {status} {size} {speed}
    std::string_view verifyingDownload;
    std::string_view downloadFailed;
    std::string_view preparingToInstall;
    std::string_view removingPreviousVersion;
    std::string_view installingApplication;
    std::string_view installingFiles;
    std::string_view initializingProduct;
    std::string_view installationComplete;

    // The licence window.
    std::string_view licenseWindowTitle;  // {product} {version}
    std::string_view licenseHeading;
    std::string_view licenseExplanation;
    std::string_view acceptAgreement;
    std::string_view declineAgreement;
    std::string_view nextButton;
    std::string_view cancelButton;

    // Leaving Setup from the licence window.
    std::string_view exitSetupCaption;
    std::string_view exitSetupQuestion;

    // Message boxes that end a run.
    std::string_view errorCaption;
    std::string_view invalidSignatureCaption;
    std::string_view invalidSignatureText;
    std::string_view downloadFailedText;  // {host}
    std::string_view alreadyRunning;
    std::string_view noWorkFolder;
    std::string_view invalidConfiguration;
    std::string_view unexpectedError;
    std::string_view cannotStartInstallation;
    std::string_view notEnoughDiskSpace;  // {needed} {drive} {available}
    std::string_view extractionFailed;    // {error}
    std::string_view downloadError;       // {error}: a failed download's closing status line

    // The uninstaller.
    std::string_view uninstallCaption;
    std::string_view uninstallQuestion;  // {product}
    std::string_view uninstallCompleted;
    std::string_view errorUninstalling;

    // Shortcuts that are not the product's own.
    std::string_view websiteShortcut;  // {product}
};

// Every field with its name, for the checks that go through all of them.
struct TextField {
    std::string_view name;
    std::string_view TextTable::* field;
};
extern const std::array<TextField, 40> allTextFields;

// The table of a language.
const TextTable& textsOf(Language language);

// `text` with each "{name}" replaced by its value; a placeholder without a
// value stays as written, and a value is never scanned for placeholders.
std::string formatText(std::string_view text,
                       std::initializer_list<std::pair<std::string_view, std::string_view>> values);

// Every line a progress window may show in a language, the numbers in it at
// their widest, so that the window can be made wide enough for all of them.
// (A failed download's own error text is not known beforehand.)
std::vector<std::string> progressWindowTexts(const TextTable& texts);

// The placeholder names of `text`, in order of appearance.
std::vector<std::string> placeholdersOf(std::string_view text);
