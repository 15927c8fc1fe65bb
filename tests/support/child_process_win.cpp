#include "child_process_win.h"

#include <stdexcept>

namespace {

const wchar_t* const roleVariable = L"SETUP_TEST_CHILD_ROLE";

std::wstring thisProgram()
{
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

std::wstring testChildRole()
{
    // Roles may carry long values (a URL), so ask for the length first.
    const DWORD size = GetEnvironmentVariableW(roleVariable, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(roleVariable, value.data(), size);
    if (length == 0 || length >= size) return {};
    value.resize(length);
    return value;
}

KernelHandle startTestChild(const std::string& gtestFilter, const std::wstring& role,
                            const std::filesystem::path& outputFile)
{
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    FileHandle output(CreateFileW(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!output) throw std::runtime_error("cannot create " + outputFile.string());

    const std::wstring program = thisProgram();
    std::wstring commandLine = L"\"" + program + L"\" --gtest_filter=" + std::wstring(gtestFilter.begin(), gtestFilter.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output.get();
    startup.hStdError = output.get();
    PROCESS_INFORMATION process{};
    SetEnvironmentVariableW(roleVariable, role.c_str());
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    SetEnvironmentVariableW(roleVariable, nullptr);
    if (!started) throw std::runtime_error("cannot start the test program again");
    CloseHandle(process.hThread);
    return KernelHandle(process.hProcess);
}

DWORD waitForExitCode(HANDLE process, DWORD timeoutMs)
{
    if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    return code;
}
