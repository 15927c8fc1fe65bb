/*
 * Places shortcuts in the shell's known folders: shellFolder turns a CSIDL into a path, the
 * desktop and Start-menu functions build a file name from it, and createShellLink fills the
 * shell's link object through COM and saves it through its IPersistFile interface. A web-address
 * target in the Start menu skips COM and gets a .url text file instead. removeStartMenuFolder
 * hands the product's folder to deleteDirectoryTree.
 */
#include "system/shortcuts_win.h"

#include "common/handles_win.h"
#include "system/child_name.h"
#include "system/files_win.h"
#include "system/install_scope_win.h"
#include "system/removal_win.h"
#include "system/shortcut_text.h"

#include <shlobj.h>
#include <shobjidl.h>

#include <optional>

namespace {

std::optional<std::wstring> shellFolder(int csidl)
{
    // SHGetFolderPathW expects a buffer of at least MAX_PATH characters.
    wchar_t path[MAX_PATH];
    // Flags 0 asks for the folder's current location; a failure gives none, and every caller then
    // returns without writing anything.
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, path))) return std::nullopt;
    return std::wstring(path);
}

std::wstring desktopLinkPath(const std::wstring& desktop, const std::wstring& name)
{
    return desktop + L"\\" + name + L".lnk";
}

// The .url file holds ANSI text, as the shell's own Internet shortcuts do.
bool writeInternetShortcut(const std::wstring& path, const std::wstring& address)
{
    const std::wstring text = internetShortcutText(address);
    // With no output buffer the call only reports the byte count; since the length is passed
    // explicitly, no terminating NUL is counted or written.
    const int length = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    // The text always contains at least the section header, so zero here means the conversion
    // failed.
    if (length <= 0) return false;
    std::string bytes(static_cast<size_t>(length), '\0');
    // The second call must fill exactly the counted bytes; any other count is taken as failure.
    if (WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr,
                            nullptr) != length) {
        return false;
    }
    return replaceFileContents(path, bytes);
}

}  // namespace

bool createShellLink(const std::wstring& linkPath, const std::wstring& target, const std::wstring& description,
                     const std::wstring& arguments, const std::wstring& workingDirectory,
                     const std::wstring& iconPath, int iconIndex)
{
    // Declared first so that the interfaces are released before COM is
    // uninitialised.
    const ComScope com;
    // When COM was already set up on this thread with another threading model
    // (RPC_E_CHANGED_MODE), the link object can still be created, so only other failures stop
    // here.
    if (!com.initialized() && com.result() != RPC_E_CHANGED_MODE) return false;

    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(link.receive())))) {
        return false;
    }
    // A setter that fails leaves its field empty; the link is still useful,
    // so only the save decides the result.
    link.get()->SetPath(target.c_str());
    if (!description.empty()) link.get()->SetDescription(description.c_str());
    if (!arguments.empty()) link.get()->SetArguments(arguments.c_str());
    if (const auto startIn = shortcutWorkingDirectory(target, workingDirectory)) {
        link.get()->SetWorkingDirectory(startIn->c_str());
    }
    // Without an icon path the target's own icon is used; iconIndex picks one icon inside that
    // file, and the desktop always passes 0.
    link.get()->SetIconLocation(iconPath.empty() ? target.c_str() : iconPath.c_str(), iconIndex);
    link.get()->SetShowCmd(SW_SHOWNORMAL);

    ComPtr<IPersistFile> file;
    if (FAILED(link.get()->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.receive())))) return false;
    // TRUE makes the saved file the link object's current file; the result of Save alone decides
    // success.
    return SUCCEEDED(file.get()->Save(linkPath.c_str(), TRUE));
}

bool createDesktopShortcut(const std::wstring& target, const std::wstring& name, const std::wstring& workingDirectory,
                           const std::wstring& description, const std::wstring& arguments,
                           const std::wstring& iconPath)
{
    const auto desktop = shellFolder(CSIDL_DESKTOP);
    if (!desktop) return false;
    const std::wstring linkPath = desktopLinkPath(*desktop, name);
    // The result is ignored: no existing link is the usual case, and a link that could not be
    // deleted is overwritten by Save.
    DeleteFileW(linkPath.c_str());
    return createShellLink(linkPath, target, description, arguments, workingDirectory, iconPath, 0);
}

bool createStartMenuShortcut(const std::wstring& target, const std::wstring& name, const std::wstring& folder,
                             const std::wstring& workingDirectory, const std::wstring& description,
                             const std::wstring& arguments, const std::wstring& iconPath, int iconIndex)
{
    const auto programs = shellFolder(startMenuProgramsCsidl());
    if (!programs) return false;
    std::wstring directory = *programs;
    if (!folder.empty()) {
        directory += L"\\" + folder;
        CreateDirectoryW(directory.c_str(), nullptr);  // it may exist already
    }
    const std::wstring basePath = directory + L"\\" + name;
    if (isWebAddress(target)) return writeInternetShortcut(basePath + L".url", target);
    return createShellLink(basePath + L".lnk", target, description, arguments, workingDirectory, iconPath, iconIndex);
}

bool deleteDesktopShortcut(const std::wstring& name)
{
    const auto desktop = shellFolder(CSIDL_DESKTOP);
    if (!desktop) return false;
    return DeleteFileW(desktopLinkPath(*desktop, name).c_str()) != FALSE;
}

void removeStartMenuFolder(const std::wstring& productName)
{
    if (!isChildName(productName)) return;
    // Used at uninstall time also when the shell cannot tell, where the
    // folder's place is known.
    std::optional<std::wstring> programs = shellFolder(startMenuProgramsCsidl());
    // The fallback is asked only when the shell cannot give the folder; without either nothing is
    // deleted.
    if (!programs && startMenuProgramsFallback()) programs = startMenuProgramsFallback();
    if (!programs) return;
    // Links inside the folder are removed as links and not followed; the outcome is not reported.
    deleteDirectoryTree(*programs + L"\\" + productName);
}
