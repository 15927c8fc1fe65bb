#pragma once

// Helpers shared by the system-integration tests under Wine: the helper
// program, processes that end with their test, Linux commands run from the
// test, and clean-up that read-only files cannot stop.

#include "child_process_win.h"
#include "common/handles_win.h"
#include "common/strings_win.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace systemtest {

namespace fs = std::filesystem;

// helper_system_child.exe is built beside the test programs.
inline fs::path helperProgram()
{
    return thisProgramPath().parent_path() / L"helper_system_child.exe";
}

inline fs::path copyHelper(const fs::path& destination)
{
    fs::create_directories(destination.parent_path());
    fs::copy_file(helperProgram(), destination, fs::copy_options::overwrite_existing);
    return destination;
}

// Ends a test's own process when the test is done, whatever happened.
class ProcessGuard {
public:
    explicit ProcessGuard(StartedProcess process) : process_(std::move(process.handle)) {}
    ~ProcessGuard()
    {
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.get(), 99);
            WaitForSingleObject(process_.get(), 5000);
        }
    }
    ProcessGuard(const ProcessGuard&) = delete;
    ProcessGuard& operator=(const ProcessGuard&) = delete;
    const KernelHandle& handle() const { return process_; }

private:
    KernelHandle process_;
};

inline bool pollUntil(const std::function<bool()>& condition, std::chrono::seconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

inline bool pathExists(const fs::path& path)
{
    return GetFileAttributesW(path.wstring().c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Writes a small file, making its folders first.
inline void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    writeText(path, text);
}

inline void setReadOnly(const fs::path& path)
{
    SetFileAttributesW(path.wstring().c_str(), GetFileAttributesW(path.wstring().c_str()) | FILE_ATTRIBUTE_READONLY);
}

// Removes a tree that may hold read-only entries.
inline void removeTree(const fs::path& path)
{
    std::error_code ignored;
    if (!fs::exists(path, ignored)) return;
    for (const auto& entry : fs::recursive_directory_iterator(path, ignored)) {
        SetFileAttributesW(entry.path().wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    SetFileAttributesW(path.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(path, ignored);
}

// A scratch folder removed when the test ends. A program that has just
// ended may still hold it as its current folder for a moment under Wine, so
// the removal is retried for a while.
class ScratchDir {
public:
    ScratchDir() = default;
    ~ScratchDir()
    {
        pollUntil([this] {
            removeTree(dir_.path());
            return !pathExists(dir_.path());
        }, std::chrono::seconds(10));
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return dir_.path(); }
    fs::path operator/(const fs::path& name) const { return dir_ / name; }

private:
    TempDir dir_;
};

// Wine maps its drives onto Linux directories; this is where a Windows path
// lies for Linux programs.
inline std::string linuxPath(const fs::path& path)
{
    // Wine translates only paths that exist; a new name is added to its
    // folder's path.
    if (!pathExists(path)) {
        const std::string folder = linuxPath(path.parent_path());
        return folder.empty() ? folder : folder + "/" + toNarrow(path.filename().wstring());
    }
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    const auto toUnix = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix) return {};
    char* name = toUnix(path.wstring().c_str());
    if (!name) return {};
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Starts a Linux program (Wine runs ELF programs handed by their Linux
// path) but hands back no process to wait for, so callers poll for the
// effect.
inline bool startLinux(const fs::path& program, const std::string& arguments)
{
    return startProcess(program, toWide(arguments)).started;
}

// A Linux symbolic link made in the prefix, which Win32 sees as a directory
// with the reparse-point attribute; removed again with the test.
class LinuxLink {
public:
    LinuxLink(const fs::path& link, const fs::path& target) : link_(link)
    {
        const std::string linkPath = linuxPath(link);
        const std::string targetPath = linuxPath(target);
        made_ = !linkPath.empty() && linkPath.find(' ') == std::string::npos &&
                targetPath.find(' ') == std::string::npos && startLinux("/bin/ln", "-s " + targetPath + " " + linkPath) &&
                pollUntil([&] { return pathExists(link); }, std::chrono::seconds(10));
    }
    ~LinuxLink()
    {
        // Before the scratch folders go: removing the folder that holds the
        // link would otherwise walk into the target.
        if (made_ && startLinux("/bin/rm", "-f " + linuxPath(link_))) {
            pollUntil([&] { return !pathExists(link_); }, std::chrono::seconds(10));
        }
    }
    LinuxLink(const LinuxLink&) = delete;
    LinuxLink& operator=(const LinuxLink&) = delete;
    bool made() const { return made_; }

private:
    fs::path link_;
    bool made_ = false;
};

inline std::string utf8(const fs::path& path)
{
    return toNarrow(path.wstring());
}

}  // namespace systemtest
