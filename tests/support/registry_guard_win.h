#pragma once

// A registry value that a test changes and puts back as it found it: the
// same type and bytes, or deleted again when there was none.

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

class RegistryValueGuard {
public:
    RegistryValueGuard(HKEY root, std::wstring subKey, std::wstring valueName)
        : root_(root), subKey_(std::move(subKey)), valueName_(std::move(valueName))
    {
        // Unexpanded, so that a REG_EXPAND_SZ goes back as it was written.
        const DWORD flags = RRF_RT_ANY | RRF_NOEXPAND;
        DWORD size = 0;
        if (RegGetValueW(root_, subKey_.c_str(), valueName_.c_str(), flags, nullptr, nullptr, &size) != ERROR_SUCCESS)
            return;
        saved_.resize(size);
        hadValue_ = RegGetValueW(root_, subKey_.c_str(), valueName_.c_str(), flags, &savedType_, saved_.data(),
                                 &size) == ERROR_SUCCESS;
        saved_.resize(size);
    }
    ~RegistryValueGuard()
    {
        if (hadValue_) {
            set(savedType_, saved_.data(), static_cast<DWORD>(saved_.size()));
        } else {
            remove();
        }
    }
    RegistryValueGuard(const RegistryValueGuard&) = delete;
    RegistryValueGuard& operator=(const RegistryValueGuard&) = delete;

    bool set(DWORD type, const void* data, DWORD size) const
    {
        return RegSetKeyValueW(root_, subKey_.c_str(), valueName_.c_str(), type, data, size) == ERROR_SUCCESS;
    }
    bool setDword(DWORD value) const { return set(REG_DWORD, &value, sizeof(value)); }
    // REG_SZ or REG_EXPAND_SZ, with its terminating null.
    bool setText(DWORD type, const std::wstring& text) const
    {
        return set(type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    bool remove() const
    {
        return RegDeleteKeyValueW(root_, subKey_.c_str(), valueName_.c_str()) == ERROR_SUCCESS;
    }

private:
    HKEY root_;
    std::wstring subKey_;
    std::wstring valueName_;
    bool hadValue_ = false;
    DWORD savedType_ = REG_NONE;
    std::vector<BYTE> saved_;
};
