#include "system/processes_win.h"

#include "common/handles_win.h"
#include "common/strings_win.h"
#include "system/process_match.h"
#include "system/shell_open_win.h"

#include <tlhelp32.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

// The interpreter from the system folder, by full path: a search by name
// would first look beside the running program and in its current folder, so
// a cmd.exe planted in a downloads folder would run with Setup's rights.
std::wstring systemInterpreterPath()
{
    const std::wstring folder = systemFolder();
    return folder.empty() ? folder : folder + L"\\cmd.exe";
}

std::optional<std::wstring> executablePathOf(DWORD processId)
{
    FileHandle modules(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, processId));
    if (!modules) return std::nullopt;
    MODULEENTRY32W module{};
    module.dwSize = sizeof(module);
    if (!Module32FirstW(modules.get(), &module)) return std::nullopt;
    return std::wstring(module.szExePath);
}

void terminate(DWORD processId)
{
    const KernelHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, processId));
    if (process) TerminateProcess(process.get(), 0);
}

// Passes exactly one handle on to a child process, whatever else is
// inheritable in this one.
class InheritedHandleList {
public:
    explicit InheritedHandleList(HANDLE handle) : handle_(handle)
    {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        buffer_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
        if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
            list_ = nullptr;
            return;
        }
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &handle_, sizeof(handle_), nullptr,
                                       nullptr)) {
            DeleteProcThreadAttributeList(list_);
            list_ = nullptr;
        }
    }
    ~InheritedHandleList()
    {
        if (list_) DeleteProcThreadAttributeList(list_);
    }
    InheritedHandleList(const InheritedHandleList&) = delete;
    InheritedHandleList& operator=(const InheritedHandleList&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    HANDLE handle_;
    std::vector<std::uint8_t> buffer_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

std::wstring systemFolder()
{
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return std::wstring(folder, length);
}

std::wstring ownExecutablePath()
{
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);  // truncated: a longer path
    }
}

KernelHandle startHidden(const std::wstring& program, std::wstring commandLine, const std::wstring& workingDirectory,
                         HANDLE inherited)
{
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    const InheritedHandleList inheritedList(inherited);
    const bool inherits = inherited != nullptr && inheritedList.get() != nullptr;
    startup.lpAttributeList = inherits ? inheritedList.get() : nullptr;
    PROCESS_INFORMATION started{};
    // The command line is writable, as the call requires.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, inherits,
                        CREATE_NO_WINDOW | (inherits ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr,
                        workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup.StartupInfo,
                        &started)) {
        return KernelHandle();
    }
    const KernelHandle thread(started.hThread);
    return KernelHandle(started.hProcess);
}

void waitForProcess(HANDLE process)
{
    WaitForSingleObject(process, INFINITE);
}

bool runCommand(const std::string& command, const std::string& workingDirectory, ProcessWait wait)
{
    const std::wstring interpreter = systemInterpreterPath();
    if (interpreter.empty()) return false;
    // /d: no AutoRun command of the registry runs first. The user's own
    // (HKCU) would otherwise run with Setup's rights ahead of every command.
    const KernelHandle process = startHidden(interpreter, L"cmd.exe /d /c " + toWide(command), toWide(workingDirectory));
    if (!process) return false;
    wait(process.get());
    DWORD exitCode = 1;
    return GetExitCodeProcess(process.get(), &exitCode) && exitCode == 0;
}

void runCommands(const std::vector<std::string>& commands, const std::string& workingDirectory, ProcessWait wait)
{
    for (const std::string& command : commands) runCommand(command, workingDirectory, wait);
}

bool openWithShell(const std::string& path)
{
    return shellOpen(toWide(path), SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI, SW_SHOWNORMAL);
}

void terminateProcessesInDirectory(const std::string& directory)
{
    const std::wstring prefix = executablePrefix(toWide(directory));
    if (prefix.empty()) return;

    FileHandle processes(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!processes) return;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    if (!Process32FirstW(processes.get(), &entry)) return;

    // Setup itself may run from the folder (an uninstaller, or a Setup
    // started there); ending it would stop the installation halfway.
    const DWORD self = GetCurrentProcessId();
    do {
        if (entry.th32ProcessID == self) continue;
        // A process whose modules cannot be read (protected, or gone) is left.
        const auto path = executablePathOf(entry.th32ProcessID);
        if (path && isInDirectory(*path, prefix)) terminate(entry.th32ProcessID);
    } while (Process32NextW(processes.get(), &entry));
}
