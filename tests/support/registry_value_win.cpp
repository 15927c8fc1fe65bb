/*
 * Saves a DWORD registry value when constructed and, when destroyed, writes it back or deletes it
 * if there was none. The two factories name the theme value and the DPI value that tests change.
 */
#include "registry_value_win.h"

#include <stdexcept>

RegistryValueGuard::RegistryValueGuard(HKEY root, std::wstring key, std::wstring name)
    : root_(root), key_(std::move(key)), name_(std::move(name))
{
    // Only a REG_DWORD is read. A value of another type, or a failed read, counts as absent, so
    // the destructor deletes it.
    DWORD size = sizeof(saved_);
    hadValue_ = RegGetValueW(root_, key_.c_str(), name_.c_str(), RRF_RT_REG_DWORD, nullptr, &saved_, &size) ==
                ERROR_SUCCESS;
}

RegistryValueGuard::~RegistryValueGuard()
{
    if (hadValue_) {
        set(saved_);
    } else {
        remove();
    }
}

void RegistryValueGuard::set(DWORD value) const
{
    if (RegSetKeyValueW(root_, key_.c_str(), name_.c_str(), REG_DWORD, &value, sizeof(value)) != ERROR_SUCCESS) {
        throw std::runtime_error("cannot set a registry value for the test");
    }
}

void RegistryValueGuard::remove() const
{
    RegDeleteKeyValueW(root_, key_.c_str(), name_.c_str());
}

RegistryValueGuard appsUseLightThemeGuard()
{
    return RegistryValueGuard(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                              L"AppsUseLightTheme");
}

RegistryValueGuard logPixelsGuard()
{
    return RegistryValueGuard(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels");
}
