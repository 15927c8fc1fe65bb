// English: the texts Setup has always shown, word for word.
#include "text/translations.h"

// Sets every TextTable member by designated initialiser, in declaration order as C++20 requires; a
// member left out would be an empty view. Its placeholders are the ones every other language must
// use. The views point at string literals, so they stay valid for the whole program. The double
// spaces and "\n\n" paragraph breaks in exitSetupQuestion are part of the shown text.
// extractionFailed and downloadError are only "{error}", so formatText returns the caller's error
// text unchanged.
const TextTable englishTexts{
    .setupCaption = "Setup",
    .initializing = "Initializing...",
    .initializingSetup = "Initializing setup...",
    .downloadingSetupFiles = "Downloading setup files...",
    .downloadPercent = "{status} {percent}% - {speed} KB/s",
    .downloadBytes = "{status} {size} KB - {speed} KB/s",
    .verifyingDownload = "Verifying download...",
    .downloadFailed = "Download failed!",
    .preparingToInstall = "Preparing to install...",
    .removingPreviousVersion = "Removing previous version...",
    .installingApplication = "Installing the application...",
    .installingFiles = "Installing files...",
    .initializingProduct = "Initializing product...",
    .installationComplete = "Installation complete!",

    .licenseWindowTitle = "{product} {version} Setup - License Agreement",
    .licenseHeading = "License Agreement",
    .licenseExplanation = "You must accept the terms of this agreement before continuing with the installation.",
    .acceptAgreement = "I accept the agreement",
    .declineAgreement = "I do not accept the agreement",
    .nextButton = "Next",
    .cancelButton = "Cancel",

    .exitSetupCaption = "Exit Setup",
    .exitSetupQuestion = "Setup is not complete.  If you exit now, the program will not be installed.\n\n"
                         "You may run Setup again at another time to complete the installation.\n\nExit Setup?",

    .errorCaption = "Error",
    .invalidSignatureCaption = "Invalid data signature",
    .invalidSignatureText = "Setup cannot continue. Please re-download and try again.",
    .downloadFailedText = "Download failed!\nPlease try later, or visit {host} to contact support.",
    .alreadyRunning = "Setup is already running.",
    .noWorkFolder =
        "Setup cannot continue: it cannot create its private work folder in the Windows temporary folder.",
    .invalidConfiguration = "Setup cannot continue: the product configuration is invalid.",
    .unexpectedError = "Setup cannot continue: an unexpected error occurred.",
    .cannotStartInstallation = "Failed to start the installation",
    .notEnoughDiskSpace = "Not enough disk space: {needed} MB needed on {drive}, {available} MB available.",
    .extractionFailed = "{error}",
    .downloadError = "{error}",

    .uninstallCaption = "Uninstall",
    .uninstallQuestion = "Would you like to uninstall {product}?",
    .uninstallCompleted = "Uninstall completed.",
    .errorUninstalling = "Error uninstalling.",

    .websiteShortcut = "{product} on the Web",
};
