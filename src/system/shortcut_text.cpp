/*
 * Plain string work for shortcuts, with no system calls: a prefix test, the text of a .url file
 * and a start-in directory.
 */
#include "system/shortcut_text.h"

bool isWebAddress(std::wstring_view target)
{
    return target.starts_with(L"http");
}

std::wstring internetShortcutText(std::wstring_view address)
{
    std::wstring text = L"[InternetShortcut]\r\nURL=";
    text += address;
    text += L"\r\n";
    return text;
}

std::optional<std::wstring> shortcutWorkingDirectory(std::wstring_view target, std::wstring_view workingDirectory)
{
    if (!workingDirectory.empty()) return std::wstring(workingDirectory);
    // For C:\App\bin\run.exe the directory is C:\App\bin; for run.exe alone there is no separator,
    // so none.
    const size_t separator = target.find_last_of(L"\\/");
    if (separator == std::wstring_view::npos) return std::nullopt;
    return std::wstring(target.substr(0, separator));
}
