#pragma once

#include <string>
#include <string_view>

// The message boxes that end a run. Each is shown without an owner window and
// only when the run is not silent; the caller decides the exit code.

// A signed file did not verify (the configuration or the package).
void showInvalidSignatureMessage();

// Any other failure that stops Setup: caption "Error" (in the run's
// language), the text as given.
void showErrorMessage(std::wstring_view text);

// The texts of an upgrade that failed after the previous version was kept
// aside, and which has put it back.

// A failure's own text, followed by the news that the previous version stays.
std::wstring withPreviousVersionKept(std::wstring_view failure);

// The installed version's files could not all be kept aside, so nothing of it
// was removed.
std::wstring previousVersionNotKeptAsideText();

// A file of the installed version, held open by another program, could not
// make way for the new version.
std::wstring previousFileInUseText();

// The new version's uninstaller or its entry in the list of programs could
// not be written.
std::wstring uninstallerNotWrittenText();
