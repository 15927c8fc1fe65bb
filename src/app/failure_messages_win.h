#pragma once

#include <string_view>

// The message boxes that end a run. Each is shown without an owner window and
// only when the run is not silent; the caller decides the exit code.

// A signed file did not verify (the configuration or the package).
void showInvalidSignatureMessage();

// Any other failure that stops Setup: caption "Error" (in the run's
// language), the text as given.
void showErrorMessage(std::wstring_view text);
