#pragma once

#include <string>

// The language an installation was made in, kept beside its uninstaller
// (unins000.lang, the language's tag) so that the uninstaller speaks it too.
// unins000.dat stays the signed configuration, byte for byte.

// Writes the tag into the installation folder (`installDir` ends in a
// backslash). False when it cannot; the uninstaller then speaks the user's
// language.
bool writeInstalledLanguage(const std::wstring& installDir, const std::string& tag);

// The tag kept in `folder` (ending in a backslash), empty when there is none
// or it cannot be read. Only the first few bytes count: a tag is short, and a
// file of the wrong kind chooses nothing.
std::string readInstalledLanguage(const std::wstring& folder);
