#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "system/registry_values.h"

// The product's entry in the system's list of installed programs: one key
// below HKEY_LOCAL_MACHINE ...\CurrentVersion\Uninstall named after the
// product, in the native registry view; a per-user product's below
// HKEY_CURRENT_USER (install_scope_win.h). Strings are UTF-16.

// Values that deployment tools read; each is written only when given.
struct UninstallEntryAdditions {
    std::optional<std::wstring> quietUninstallString;  // see quietUninstallString()
    std::optional<std::wstring> installLocation;       // the installation directory
    std::optional<std::uint32_t> estimatedSizeKiB;     // see estimatedSizeKiB()
};

// Creates or opens the key and writes the values; an empty publisher,
// display version, about address or display icon is left out. True when the
// key could be created or opened (single value writes are not checked). A
// product name that does not name a sub-key (empty, "..") writes nothing.
bool writeUninstallEntry(const std::wstring& productName, const std::wstring& uninstallString,
                         const std::wstring& publisher, const std::wstring& displayVersion,
                         const std::wstring& aboutAddress, const std::wstring& displayIcon,
                         const UninstallEntryAdditions& additions = {});

// Deletes the product's key with everything below it. A product name that
// does not name a sub-key deletes nothing: with an empty one, the whole list
// of installed programs would go.
void removeUninstallEntry(const std::wstring& productName);

// Every value of the product's entry as it is now; nothing when there is no
// entry (or no sub-key of that name may be read).
std::optional<std::vector<RegistryValue>> readUninstallEntryValues(const std::wstring& productName);

// Replaces the product's entry with one holding exactly `values`. True when
// the key was made and every value written.
bool writeUninstallEntryValues(const std::wstring& productName, const std::vector<RegistryValue>& values);
