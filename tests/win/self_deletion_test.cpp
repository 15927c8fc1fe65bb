#include "system_support.h"

#include <optional>

using namespace systemtest;

namespace {

// Points the temporary folder (TMP first, then TEMP) of programs started
// meanwhile at a folder of the test's own, and puts both back afterwards.
class TemporaryFolderOverride {
public:
    explicit TemporaryFolderOverride(const fs::path& folder) : tmp_(read(L"TMP")), temp_(read(L"TEMP"))
    {
        SetEnvironmentVariableW(L"TMP", folder.wstring().c_str());
        SetEnvironmentVariableW(L"TEMP", folder.wstring().c_str());
    }
    ~TemporaryFolderOverride()
    {
        restore(L"TMP", tmp_);
        restore(L"TEMP", temp_);
    }
    TemporaryFolderOverride(const TemporaryFolderOverride&) = delete;
    TemporaryFolderOverride& operator=(const TemporaryFolderOverride&) = delete;

private:
    static std::optional<std::wstring> read(const wchar_t* name)
    {
        wchar_t value[32768];
        const DWORD length = GetEnvironmentVariableW(name, value, 32768);
        if (length == 0 || length >= 32768) return std::nullopt;
        return std::wstring(value, length);
    }
    static void restore(const wchar_t* name, const std::optional<std::wstring>& value)
    {
        SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
    }

    std::optional<std::wstring> tmp_;
    std::optional<std::wstring> temp_;
};

// Percent signs doubled: the interpreter reads %% as one.
std::string escaped(const std::string& path)
{
    std::string text;
    for (const char c : path) text += c == '%' ? std::string("%%") : std::string(1, c);
    return text;
}

std::string literalScript(const std::string& programPath, const std::string& folderPath)
{
    const std::string program = escaped(programPath);
    const std::string folder = escaped(folderPath);
    return "@echo off\r\n"
           ":loop\r\n"
           "del \"" + program + "\"\r\n"
           "if exist \"" + program + "\" goto loop\r\n"
           "rmdir /s /q \"" + folder + "\"\r\n"
           "del \"%~f0\"\r\n";
}

const std::string scriptThroughEnvironment = "@echo off\r\n"
                                             ":loop\r\n"
                                             "del \"%SETUP_CLEANUP_EXE%\"\r\n"
                                             "if exist \"%SETUP_CLEANUP_EXE%\" goto loop\r\n"
                                             "rmdir /s /q \"%SETUP_CLEANUP_DIR%\"\r\n"
                                             "del \"%~f0\"\r\n";

std::string readText(const fs::path& file)
{
    const Bytes bytes = readAll(file);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// The test copies the helper program into an installation-like folder and
// starts it there; it schedules its own deletion and exits. While the test
// holds the program file open, the script keeps trying to delete it, which
// leaves time to read the script; once the file is let go, the script
// removes the folder and itself.
TEST(ScheduleSelfDeletion, RemovesTheProgramItsFolderAndTheScript)
{
    struct Case {
        const char* name;
        const wchar_t* folderName;
        bool pathsInScript;
    } const cases[] = {
        {"ASCII folder", L"Vexo App", true},
        {"non-ASCII folder", L"V\u00e9xo \u65e5\u672c \u2713", false},
        {"percent signs", L"100% a%PATH%b", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        const fs::path temporary = scratch / L"temp";
        const fs::path script = temporary / L"cleanup.bat";
        std::string earlierScript;
        for (int line = 0; line < 50; ++line) earlierScript += "rem left by an earlier uninstall\r\n";
        writeFile(script, earlierScript + "exit\r\n");

        const fs::path folder = scratch / c.folderName;
        const fs::path program = copyHelper(folder / L"unins000.exe");
        writeFile(folder / L"data" / L"settings.ini", "[x]");
        setReadOnly(folder / L"data" / L"settings.ini");

        FileHandle held(CreateFileW(program.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        {
            const TemporaryFolderOverride override(temporary);
            const ProcessGuard uninstaller(startProgram(program, L"self-delete"));
            ASSERT_TRUE(uninstaller.handle());
            EXPECT_EQ(waitForExit(uninstaller.handle(), 30000), 0u);
        }

        const std::string expected =
            c.pathsInScript ? literalScript(utf8(program), utf8(folder) + "\\") : scriptThroughEnvironment;
        EXPECT_EQ(readText(script), expected);
        Sleep(500);
        EXPECT_TRUE(pathExists(program));  // still held: the script goes on trying

        held.reset();
        EXPECT_TRUE(pollUntil([&] { return !pathExists(folder) && !pathExists(script); }, std::chrono::seconds(60)));
        EXPECT_TRUE(pathExists(temporary));
    }
}
