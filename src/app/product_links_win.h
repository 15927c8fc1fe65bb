#pragma once

#include <string>

// The links an installation makes to its product: on the desktop when the
// configuration asks for one, and in the product's Start-menu folder the
// program and its web page. Results are not examined: a missing link does
// not make an installation fail.
void createProductLinks(const std::wstring& productName, const std::wstring& websiteUrl, bool desktopLink,
                        const std::wstring& exePath, const std::wstring& installDir);
