/*
 * Names the user's Windows display language as a locale tag, or returns empty when Windows cannot
 * convert it.
 */
#include "text/user_language_win.h"

#include <windows.h>

#include "common/strings_win.h"

std::string userLanguageTag()
{
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    if (LCIDToLocaleName(locale, name, LOCALE_NAME_MAX_LENGTH, 0) <= 0) return {};
    return toNarrow(name);
}
