/*
 * Fills a SHELLEXECUTEINFOW with the "open" verb, the caller's mask and show command, and passes
 * it to ShellExecuteExW.
 */
#include "system/shell_open_win.h"

#include "common/handles_win.h"


bool shellOpen(const std::wstring& file, ULONG mask, int show)
{
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof(request);
    request.fMask = mask;
    request.lpVerb = L"open";
    request.lpFile = file.c_str();
    request.nShow = show;
    if (!ShellExecuteExW(&request)) return false;
    const KernelHandle process(request.hProcess);
    return true;
}
