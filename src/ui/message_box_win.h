#pragma once

#include <windows.h>

#include <string_view>

// A message box of UTF-8 texts, read right to left and aligned to the right
// when the run's language is written that way. Returns the button chosen.
int showMessageBox(HWND owner, std::string_view text, std::string_view caption, UINT style);

// Mirrors every window Setup creates from now on (layout, bar direction,
// button order) when the run's language is read right to left. Called once,
// before the first window.
void mirrorWindowsForLanguage();

// Whether the run's windows are mirrored.
bool windowsMirrored();
