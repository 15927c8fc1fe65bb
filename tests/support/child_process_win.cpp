/*
 * Starts child processes, either any program or this test program again in a role. Environment
 * variables are set only around the start, and output can go to a file. The role travels to the
 * child in an environment variable that testChildRole reads back. runChildTests combines the
 * child's exit code with its gtest XML report.
 */
#include "child_process_win.h"

#include <cstdio>
#include <utility>

#include "common/strings_win.h"

namespace {

// startThisProgram sets this only while the child starts, so the parent's own testChildRole stays
// empty.
const wchar_t* const roleVariable = L"SETUP_TEST_CHILD";

// A variable's value, empty when it is not set. Values may be long (a URL),
// so the length is asked for first.
std::wstring environmentVariable(const wchar_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    // A length not below size means the variable changed between the two calls. For "abc" the
    // first call returns 4, counting the terminator, and the second returns 3.
    if (length == 0 || length >= size) return {};
    value.resize(length);
    return value;
}

// Sets variables for the children started during its lifetime and then puts
// back what this program had.
class EnvironmentChange {
public:
    explicit EnvironmentChange(const EnvironmentVariables& variables)
    {
        for (const auto& [name, value] : variables) {
            // wasSet keeps apart a variable that was absent, which the destructor removes again,
            // from one whose saved value it restores.
            const bool wasSet = GetEnvironmentVariableW(name.c_str(), nullptr, 0) > 0;
            saved_.push_back({name, environmentVariable(name.c_str()), wasSet});
            SetEnvironmentVariableW(name.c_str(), value.c_str());
        }
    }
    ~EnvironmentChange()
    {
        for (const Saved& saved : saved_) {
            // A null value deletes the variable.
            SetEnvironmentVariableW(saved.name.c_str(), saved.wasSet ? saved.value.c_str() : nullptr);
        }
    }
    EnvironmentChange(const EnvironmentChange&) = delete;
    EnvironmentChange& operator=(const EnvironmentChange&) = delete;

private:
    struct Saved {
        std::wstring name;
        std::wstring value;
        bool wasSet;
    };
    std::vector<Saved> saved_;
};

std::string readWholeFile(const std::filesystem::path& file)
{
    std::string text;
    if (FILE* in = _wfopen(file.c_str(), L"rb")) {
        char buffer[4096];
        for (size_t read; (read = fread(buffer, 1, sizeof(buffer), in)) > 0;) text.append(buffer, read);
        fclose(in);
    }
    return text;
}

// This test program again, as a child in `role`. Without an output file
// the child writes where this program does, so that its failures show in
// the log.
KernelHandle startThisProgram(const std::wstring& arguments, const std::wstring& role,
                              const std::filesystem::path& outputFile)
{
    // Without an output file, sharesOutput is set so that handles are inherited and the child
    // writes to this program's standard handles.
    const ChildSetup setup{{{roleVariable, role}}, outputFile, outputFile.empty()};
    return std::move(startProcess(thisProgramPath(), arguments, setup).handle);
}

}  // namespace

StartedProcess startProcess(const std::filesystem::path& program, const std::wstring& arguments,
                            const ChildSetup& setup)
{
    StartedProcess result;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    FileHandle output;
    if (!setup.outputFile.empty()) {
        // The handle must be inheritable for the child to write to it. CREATE_ALWAYS empties a
        // file left by an earlier run.
        SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
        output.reset(CreateFileW(setup.outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        // A file that cannot be created leaves started false and no handle.
        if (!output) return result;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output.get();
        startup.hStdError = output.get();
    }

    std::wstring commandLine = L"\"" + program.wstring() + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    PROCESS_INFORMATION process{};
    // CreateProcessW gets no environment block, so the child copies this process's environment.
    // The change lasts until this function returns, which is after the start.
    const EnvironmentChange environment(setup.environment);
    // Inheritance is needed both for the output file and for sharing this program's own handles.
    const BOOL inheritHandles = output || setup.sharesOutput ? TRUE : FALSE;
    result.started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, inheritHandles, 0, nullptr,
                                    nullptr, &startup, &process) != FALSE;
    if (result.started) {
        // Only the process handle is returned. The thread handle goes into a local KernelHandle
        // that ends with this block.
        const KernelHandle thread(process.hThread);
        result.handle.reset(process.hProcess);
    }
    return result;
}

DWORD waitForExitCode(HANDLE process, DWORD timeoutMs)
{
    // A timeout or a failed wait gives STILL_ACTIVE, the same value that a running process
    // reports.
    if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    return code;
}

std::wstring testChildRole()
{
    return environmentVariable(roleVariable);
}

KernelHandle startTestChild(const std::string& gtestFilter, const std::wstring& role,
                            const std::filesystem::path& outputFile)
{
    return startThisProgram(L"--gtest_filter=" + toWide(gtestFilter), role, outputFile);
}

int runChildTests(const std::wstring& filter)
{
    // The child's report tells whether its tests ran or skipped themselves.
    wchar_t reportDirectory[MAX_PATH] = {};
    wchar_t report[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, reportDirectory);
    // With 0 as its third argument, GetTempFileNameW creates a unique empty file, so concurrent
    // runs do not share a report.
    GetTempFileNameW(reportDirectory, L"gtc", 0, report);
    const KernelHandle child =
        startThisProgram(L"--gtest_filter=" + filter + L" --gtest_output=xml:" + report, L"child", {});
    // A child that did not start counts as exit code 0xFFFFFFFF.
    const DWORD exitCode = child ? waitForExitCode(child.get(), INFINITE) : static_cast<DWORD>(-1);

    const std::string xml = readWholeFile(report);
    DeleteFileW(report);
    const bool ran = xml.find("result=\"completed\"") != std::string::npos;
    const bool skipped = xml.find("result=\"skipped\"") != std::string::npos;
    // A filter that matches nothing exits 0 without result="completed" in the report, so it gives
    // noChildTestRan. A non-zero exit code is passed through even when tests were skipped.
    if (exitCode == 0 && (!ran || skipped)) return noChildTestRan;
    return static_cast<int>(exitCode);
}
