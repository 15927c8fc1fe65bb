/*
 * Mirroring follows the display language's reading direction: message boxes are mirrored per call,
 * and new windows process-wide through SetProcessDefaultLayout.
 */
#include "ui/message_box_win.h"

#include <string>

#include "common/strings_win.h"
#include "text/display_language.h"

bool windowsMirrored()
{
    return isRightToLeft(displayLanguage());
}

int showMessageBox(HWND owner, std::string_view text, std::string_view caption, UINT style)
{
    if (windowsMirrored()) style |= MB_RTLREADING | MB_RIGHT;
    return MessageBoxW(owner, toWide(text).c_str(), toWide(caption).c_str(), style);
}

void mirrorWindowsForLanguage()
{
    if (windowsMirrored()) SetProcessDefaultLayout(LAYOUT_RTL);
}
