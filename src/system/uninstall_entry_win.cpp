/*
 * Keeps the product's entry in the system's uninstall list, a key that uninstallEntryRoot and
 * uninstallKeyPath locate from the product name. writeUninstallEntry sets the displayed values and
 * today's date, removeUninstallEntry deletes the key with everything under it, and
 * readUninstallEntryValues with writeUninstallEntryValues copy the key's values out as
 * RegistryValue records and later put back exactly those values and no others. Each function first
 * checks the name with isChildName and leaves the registry untouched for a name it rejects.
 */
#include "system/uninstall_entry_win.h"

#include "common/handles_win.h"
#include "system/child_name.h"
#include "system/install_scope_win.h"
#include "system/uninstall_text.h"

#include <ctime>

namespace {

void setString(HKEY key, const wchar_t* name, const std::wstring& value)
{
    // The size counts the terminating NUL, as the system expects of REG_SZ.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void setStringIfNotEmpty(HKEY key, const wchar_t* name, const std::wstring& value)
{
    if (!value.empty()) setString(key, name, value);
}

void setDword(HKEY key, const wchar_t* name, DWORD value)
{
    // The data is the four bytes of the DWORD in memory order, which is what REG_DWORD stores.
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

std::wstring today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    // The local calendar date of this call is formatted by installDateText.
    return installDateText(local);
}

void writeAdditions(HKEY key, const UninstallEntryAdditions& additions)
{
    // Each addition is written only when present; an absent one leaves any earlier value of that
    // name as it was.
    if (additions.quietUninstallString) setString(key, L"QuietUninstallString", *additions.quietUninstallString);
    if (additions.installLocation) setString(key, L"InstallLocation", *additions.installLocation);
    if (additions.estimatedSizeKiB) setDword(key, L"EstimatedSize", *additions.estimatedSizeKiB);
}

}  // namespace

bool writeUninstallEntry(const std::wstring& productName, const std::wstring& uninstallString,
                         const std::wstring& publisher, const std::wstring& displayVersion,
                         const std::wstring& aboutAddress, const std::wstring& displayIcon,
                         const UninstallEntryAdditions& additions)
{
    if (!isChildName(productName)) return false;
    RegistryKey key;
    // RegCreateKeyExW also opens an existing key, so a reinstall overwrites the values set below
    // and keeps any others already there.
    if (RegCreateKeyExW(uninstallEntryRoot(), uninstallKeyPath(productName).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, key.receive(), nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // The system's program list shows what it finds; a value that could not
    // be written is simply missing there, so single writes are not checked.
    setString(key.get(), L"DisplayName", productName);
    setString(key.get(), L"UninstallString", uninstallString);
    setStringIfNotEmpty(key.get(), L"DisplayIcon", displayIcon);
    setStringIfNotEmpty(key.get(), L"Publisher", publisher);
    setStringIfNotEmpty(key.get(), L"DisplayVersion", displayVersion);
    setStringIfNotEmpty(key.get(), L"URLInfoAbout", aboutAddress);
    setString(key.get(), L"InstallDate", today());
    // With both set to 1 the system's program list offers only removal, not repair or change.
    setDword(key.get(), L"NoRepair", 1);
    setDword(key.get(), L"NoModify", 1);
    writeAdditions(key.get(), additions);
    return true;
}

void removeUninstallEntry(const std::wstring& productName)
{
    if (!isChildName(productName)) return;
    // Deletes the key together with its subkeys and values; a missing key or a failure is not
    // reported.
    RegDeleteTreeW(uninstallEntryRoot(), uninstallKeyPath(productName).c_str());
}

std::optional<std::vector<RegistryValue>> readUninstallEntryValues(const std::wstring& productName)
{
    if (!isChildName(productName)) return std::nullopt;
    RegistryKey key;
    if (RegOpenKeyExW(uninstallEntryRoot(), uninstallKeyPath(productName).c_str(), 0, KEY_READ, key.receive()) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // The longest name is counted in characters without its terminating NUL; the longest data in
    // bytes.
    DWORD count = 0, longestName = 0, longestData = 0;
    if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName,
                         &longestData, nullptr, nullptr) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<RegistryValue> values;
    for (DWORD index = 0; index < count; ++index) {
        // One more character for the NUL that RegEnumValueW writes after the name.
        std::wstring name(longestName + 1, L'\0');
        std::vector<std::uint8_t> data(longestData);
        // On input the buffer size in characters including the NUL; on return the name's length
        // without it.
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        // If the key changes between the query and this loop, a larger value or a vanished index
        // fails the call, and the whole read gives nothing rather than a partial copy.
        if (RegEnumValueW(key.get(), index, name.data(), &nameLength, nullptr, &type, data.data(), &dataSize) !=
            ERROR_SUCCESS)
            return std::nullopt;
        name.resize(nameLength);
        data.resize(dataSize);
        values.push_back({std::move(name), type, std::move(data)});
    }
    // A key holding DisplayName and NoRepair gives two records: the names without NUL, the REG_SZ
    // data with its stored NUL, the DWORD as four bytes.
    return values;
}

bool writeUninstallEntryValues(const std::wstring& productName, const std::vector<RegistryValue>& values)
{
    if (!isChildName(productName)) return false;
    // The old key is removed first, so that a value absent from `values` does not survive and the
    // key ends as an exact copy.
    removeUninstallEntry(productName);
    RegistryKey key;
    if (RegCreateKeyExW(uninstallEntryRoot(), uninstallKeyPath(productName).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, key.receive(), nullptr) != ERROR_SUCCESS)
        return false;
    bool written = true;
    for (const RegistryValue& value : values) {
        // The call comes before `written` in the condition, so every value is tried even after an
        // earlier one failed.
        written = RegSetValueExW(key.get(), value.name.c_str(), 0, value.type, value.data.data(),
                                 static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS &&
                  written;
    }
    // False when any value failed; the key then still holds every value that succeeded.
    return written;
}
