#pragma once

#include <string>

// Shortcuts to the installed product: shell links (.lnk) written through the
// shell's link object, and Internet shortcuts (.url) for web addresses. Every
// operation reports its result and shows nothing. Strings are UTF-16; an
// empty description, arguments or icon path means "not set" (the icon then
// comes from the target), an empty working directory means the target's
// directory.

bool createShellLink(const std::wstring& linkPath, const std::wstring& target, const std::wstring& description,
                     const std::wstring& arguments, const std::wstring& workingDirectory,
                     const std::wstring& iconPath, int iconIndex);

// A link named name.lnk on the current user's desktop, replacing one of that name.
bool createDesktopShortcut(const std::wstring& target, const std::wstring& name, const std::wstring& workingDirectory,
                           const std::wstring& description, const std::wstring& arguments,
                           const std::wstring& iconPath);

// A shortcut in the all-users Programs folder, in the sub-folder `folder`
// when that is not empty (created as needed): name.url when the target is a
// web address, otherwise name.lnk.
bool createStartMenuShortcut(const std::wstring& target, const std::wstring& name, const std::wstring& folder,
                             const std::wstring& workingDirectory, const std::wstring& description,
                             const std::wstring& arguments, const std::wstring& iconPath, int iconIndex);

// True when the desktop's name.lnk was deleted.
bool deleteDesktopShortcut(const std::wstring& name);

// Deletes the product's folder of the all-users Programs folder with
// everything in it. A product name that does not name a sub-folder (empty,
// "..") deletes nothing.
void removeStartMenuFolder(const std::wstring& productName);
