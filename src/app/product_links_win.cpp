/*
 * Makes an installation's shortcuts: an optional desktop link and a Start-menu link to the
 * program, both working in the install folder, and a Start-menu link to the product's web page.
 */
#include "app/product_links_win.h"

#include "common/strings_win.h"
#include "system/shortcuts_win.h"
#include "text/texts.h"
#include "text/display_language.h"

void createProductLinks(const std::wstring& productName, const std::wstring& websiteUrl, bool desktopLink,
                        const std::wstring& exePath, const std::wstring& installDir)
{
    if (desktopLink) createDesktopShortcut(exePath, productName, installDir, L"", L"", L"");
    createStartMenuShortcut(exePath, productName, productName, installDir, L"", L"", L"", 0);
    // The web link's name is the localized websiteShortcut text with the product name filled in as
    // its "product" value.
    const std::wstring websiteName = toWide(formatText(texts().websiteShortcut, {{"product", toNarrow(productName)}}));
    createStartMenuShortcut(websiteUrl, websiteName, productName, installDir, L"", L"",
                            L"%SystemRoot%\\System32\\SHELL32.dll", 2);
}
