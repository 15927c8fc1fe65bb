#include "system_support.h"

#include <optional>

#include "system/removal_win.h"

using namespace systemtest;

namespace {

// Percent signs doubled: the interpreter reads %% as one.
std::string escaped(const std::string& path)
{
    std::string text;
    for (const char c : path) text += c == '%' ? std::string("%%") : std::string(1, c);
    return text;
}

std::string systemFolderUtf8()
{
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return toNarrow(std::wstring(folder, length));
}

std::string literalScript(const std::string& programPath, const std::string& folderPath, const std::string& workPath)
{
    const std::string program = escaped(programPath);
    const std::string system = systemFolderUtf8();
    return "@echo off\r\n"
           ":loop\r\n"
           "del \"" + program + "\"\r\n"
           "if exist \"" + program + "\" goto loop\r\n"
           "rmdir /s /q \"" + escaped(folderPath) + "\"\r\n"
           "start \"\" /b \"" + system + "\\cmd.exe\" /d /c \"\"" + system + "\\PING.EXE\" -n 2 127.0.0.1 >nul & "
           "rmdir /s /q \"" + escaped(workPath) + "\"\"\r\n";
}

const std::string scriptThroughEnvironment =
    "@echo off\r\n"
    ":loop\r\n"
    "del \"%SETUP_CLEANUP_EXE%\"\r\n"
    "if exist \"%SETUP_CLEANUP_EXE%\" goto loop\r\n"
    "rmdir /s /q \"%SETUP_CLEANUP_DIR%\"\r\n"
    "start \"\" /b \"%SETUP_CLEANUP_SYSTEM%\\cmd.exe\" /d /c \"\"%SETUP_CLEANUP_SYSTEM%\\PING.EXE\" -n 2 127.0.0.1 "
    ">nul & rmdir /s /q \"%SETUP_CLEANUP_WORK%\"\"\r\n";

std::string readText(const fs::path& file)
{
    const Bytes bytes = readAll(file);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<fs::path> entriesOf(const fs::path& folder)
{
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
    return entries;
}

}  // namespace

// The test copies the helper program into an installation-like folder and
// starts it there with a work folder of its own, as the uninstaller's private
// folder; it schedules its own deletion and exits. While the test holds the
// program file open, the script keeps trying to delete it, which leaves time
// to read the script; once the file is let go, the script removes the
// product's folder and then the work folder it lies in. The user's temporary
// folder is never written: a script there could be rewritten by any program
// of the user while it waits, and a link planted there would send the write
// anywhere.
TEST(ScheduleSelfDeletion, RemovesTheProgramItsFolderAndThenTheScriptsFolder)
{
    struct Case {
        const char* name;
        const wchar_t* folderName;
        const wchar_t* workName;
        bool pathsInScript;
    } const cases[] = {
        {"ASCII folders", L"Vexo App", L"unins000-work", true},
        {"non-ASCII product folder", L"V\u00e9xo \u65e5\u672c \u2713", L"unins000-work", false},
        {"non-ASCII work folder", L"Vexo App", L"unins000-\u00e9\u2713", false},
        {"percent signs", L"100% a%PATH%b", L"unins000-work", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        const fs::path temporary = scratch / L"temp";
        const std::string earlierScript = "rem left by an earlier uninstall\r\nexit\r\n";
        writeFile(temporary / L"cleanup.bat", earlierScript);
        const fs::path work = scratch / c.workName;
        fs::create_directories(work);
        const fs::path script = work / L"cleanup.bat";

        const fs::path folder = scratch / c.folderName;
        const fs::path program = copyHelper(folder / L"unins000.exe");
        writeFile(folder / L"data" / L"settings.ini", "[x]");
        setReadOnly(folder / L"data" / L"settings.ini");

        FileHandle held(CreateFileW(program.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        {
            // The uninstaller's temporary folder (TMP first, then TEMP) is
            // one of the test's own.
            ChildSetup ownTemporaryFolder;
            ownTemporaryFolder.environment = {{L"TMP", temporary.wstring()}, {L"TEMP", temporary.wstring()}};
            const ProcessGuard uninstaller(
                startProcess(program, L"self-delete \"" + work.wstring() + L"\\\\\"", ownTemporaryFolder));
            ASSERT_TRUE(uninstaller.handle());
            EXPECT_EQ(waitForExitCode(uninstaller.handle().get(), 30000), 0u);
        }

        const std::string expected = c.pathsInScript
                                         ? literalScript(utf8(program), utf8(folder) + "\\", utf8(work))
                                         : scriptThroughEnvironment;
        EXPECT_EQ(readText(script), expected);
        Sleep(500);
        EXPECT_TRUE(pathExists(program));  // still held: the script goes on trying

        held.reset();
        EXPECT_TRUE(pollUntil([&] { return !pathExists(folder); }, std::chrono::seconds(60)));
        EXPECT_TRUE(pollUntil([&] { return !pathExists(work); }, std::chrono::seconds(20)));
        EXPECT_EQ(entriesOf(temporary), std::vector{temporary / L"cleanup.bat"});
        EXPECT_EQ(readText(temporary / L"cleanup.bat"), earlierScript);
    }
}

TEST(ScheduleSelfDeletion, WithoutItsWorkFolderStartsNothing)
{
    ScratchDir scratch;
    const fs::path folder = scratch / L"Vexo";
    const fs::path program = copyHelper(folder / L"unins000.exe");
    const ProcessGuard uninstaller(startProcess(program, L"self-delete \"" + (scratch / L"missing").wstring() + L"\\\\\""));
    ASSERT_TRUE(uninstaller.handle());
    EXPECT_EQ(waitForExitCode(uninstaller.handle().get(), 30000), 4u);
    Sleep(500);
    EXPECT_TRUE(pathExists(program));
}

// While the script works, the removal is marked by a named event that the
// script itself holds, so a Setup of the product can wait for it: the mark
// outlives the uninstaller, and goes only once the folder has gone.
TEST(ScheduleSelfDeletion, MarksTheRemovalUntilTheFolderIsGone)
{
    ScratchDir scratch;
    const fs::path work = scratch / L"unins000-work";
    fs::create_directories(work);
    const fs::path folder = scratch / L"Vexo";
    const fs::path program = copyHelper(folder / L"unins000.exe");
    const std::wstring mark = L"Global\\Setup-Test-removal-" + std::to_wstring(GetCurrentProcessId());
    auto marked = [&] { return static_cast<bool>(KernelHandle(OpenEventW(SYNCHRONIZE, FALSE, mark.c_str()))); };

    FileHandle held(CreateFileW(program.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    const ProcessGuard uninstaller(
        startProcess(program, L"self-delete \"" + work.wstring() + L"\\\\\" \"" + mark + L"\""));
    ASSERT_TRUE(uninstaller.handle());
    ASSERT_EQ(waitForExitCode(uninstaller.handle().get(), 30000), 0u);
    EXPECT_TRUE(marked());  // the uninstaller has ended; its script holds the mark
    EXPECT_TRUE(removalPending(mark));

    held.reset();
    bool markedWhileFolderThere = true;
    EXPECT_TRUE(pollUntil(
        [&] {
            const bool folderThere = pathExists(folder);
            const bool stillMarked = marked();
            if (folderThere && !stillMarked) markedWhileFolderThere = false;
            return !folderThere && !stillMarked;
        },
        std::chrono::seconds(60)));
    EXPECT_TRUE(markedWhileFolderThere);
    EXPECT_FALSE(removalPending(mark));
}
