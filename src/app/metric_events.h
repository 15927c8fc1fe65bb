#pragma once

// The event codes Setup reports to the product's server. The numbers are what
// the server counts, so they never change.
inline constexpr int eventPackageDownloadStarts = 0;
inline constexpr int eventPackageCopied = 1;
inline constexpr int eventSignatureInvalid = 2;
inline constexpr int eventUnpackingFailed = 3;
inline constexpr int eventDownloadFailed = 4;
inline constexpr int eventInstallationStarts = 5;
inline constexpr int eventSetupLeft = 6;
inline constexpr int eventPreviousVersionFound = 7;
inline constexpr int eventUninstallStarts = 8;
inline constexpr int eventInstallationComplete = 9;
inline constexpr int eventUpdaterStarted = 10;
