#pragma once

#include <windows.h>

#include <string>

// Sets a DWORD value for the length of a test and puts back what was there
// before (or removes it again), so tests that change the user's theme or DPI
// leave the prefix as they found it.
class RegistryValueGuard {
public:
    RegistryValueGuard(HKEY root, std::wstring key, std::wstring name);
    ~RegistryValueGuard();
    RegistryValueGuard(const RegistryValueGuard&) = delete;
    RegistryValueGuard& operator=(const RegistryValueGuard&) = delete;

    void set(DWORD value) const;
    void remove() const;

private:
    HKEY root_;
    std::wstring key_;
    std::wstring name_;
    DWORD saved_ = 0;
    bool hadValue_ = false;
};

// The value that decides the application theme: 0 dark, 1 light, missing dark.
RegistryValueGuard appsUseLightThemeGuard();

// The prefix's logical DPI; Wine reads it when a process starts.
RegistryValueGuard logPixelsGuard();
