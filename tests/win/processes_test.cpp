// Commands run and waited for, files opened with the shell, and the
// programs of a folder ended while they run.
// Timing: programs are ended while they run; a second attempt would hide one that escaped.
#include "system/processes_win.h"

#include "system_support.h"

#include <algorithm>
#include <cctype>
#include <vector>

using namespace systemtest;

namespace {

// Reads the whole file as bytes and copies them into a string unchanged, so the CR LF that cmd's
// echo writes stays visible to the assertions.
std::string readText(const fs::path& file)
{
    const Bytes bytes = readAll(file);
    return std::string(bytes.begin(), bytes.end());
}

// Upper-cases byte by byte; the cast to unsigned char keeps bytes above 127 from reaching
// std::toupper as negative values. Gives terminateProcessesInDirectory the folder in another
// letter case.
std::string upperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Puts the test's current directory back.
class CurrentDirectoryGuard {
public:
    CurrentDirectoryGuard() : saved_(fs::current_path()) {}
    // Restores with SetCurrentDirectoryW, which reports failure by return value instead of
    // throwing, so the destructor cannot throw; a failed restore goes unnoticed.
    ~CurrentDirectoryGuard() { SetCurrentDirectoryW(saved_.wstring().c_str()); }
    // Copies are deleted so only one guard restores a given saved folder.
    CurrentDirectoryGuard(const CurrentDirectoryGuard&) = delete;
    CurrentDirectoryGuard& operator=(const CurrentDirectoryGuard&) = delete;

private:
    fs::path saved_;
};

}  // namespace

TEST(RunCommand, TrueExactlyForExitCodeZero)
{
    ScratchDir work;
    // runCommand is expected to be true only for exit code 0; a program that cannot be found
    // counts as a failure, like a non-zero exit.
    struct Case {
        const char* name;
        const char* command;
        bool result;
    } const cases[] = {
        {"exit code 0", "exit 0", true},
        {"exit code 1", "exit 1", false},
        {"exit code 3", "exit 3", false},
        {"unknown program", "no-such-program-here", false},
        // Only intact quotes make both sides equal.
        {"quotes reach the interpreter", "if \"a b\"==\"a b\" (exit 0) else (exit 1)", true},
    };
    // All cases share one EXPECT line, so SCOPED_TRACE adds the case name to any failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runCommand(c.command, utf8(work.path())), c.result);
    }
}

TEST(RunCommand, RunsInTheWorkingDirectory)
{
    ScratchDir work;
    EXPECT_TRUE(runCommand("echo ran> marker.txt", utf8(work.path())));
    // The file lands in work only if the command ran with work as its current folder; echo adds CR
    // LF after "ran".
    EXPECT_EQ(readText(work / L"marker.txt"), "ran\r\n");
}

TEST(RunCommand, MissingWorkingDirectoryRunsNothing)
{
    ScratchDir work;
    const fs::path marker = work / L"marker.txt";
    // The marker is named by full path, so if the command ran anyway it would land in work, where
    // the check looks.
    EXPECT_FALSE(runCommand("echo ran> \"" + utf8(marker) + "\"", utf8(work / L"missing")));
    EXPECT_FALSE(pathExists(marker));
}

TEST(RunCommand, QuotedProgramPathReachesTheProgramAsWritten)
{
    ScratchDir work;
    // The helper sits under folders with spaces and writes its own command line to <program>.ran,
    // so comparing that with command shows the quotes and /VERYSILENT arrived as passed.
    const fs::path program = copyHelper(work / L"Program Files" / L"Vexo" / L"unins000.exe");
    const std::string command = "\"" + utf8(program) + "\" /VERYSILENT";
    EXPECT_TRUE(runCommand(command, utf8(work.path())));
    EXPECT_EQ(readText(program.wstring() + L".ran"), command);
}

TEST(RunCommand, TextIsUtf8)
{
    ScratchDir work;
    const fs::path folder = work / L"V\u00e9xo \u65e5\u672c";
    fs::create_directories(folder);
    // The escaped bytes in the command and the wide name checked below must name the same file,
    // which holds only if the command text is read as UTF-8.
    EXPECT_TRUE(runCommand("echo ran> \"\xC3\x9C" "ber.txt\"", utf8(folder)));
    EXPECT_TRUE(pathExists(folder / L"\u00dcber.txt"));
}

TEST(RunCommand, InterpreterIsTheSystemOne)
{
    // A cmd.exe in the current folder (say, a downloads folder) is not run.
    ScratchDir planted;
    const fs::path impostor = copyHelper(planted / L"cmd.exe");
    const CurrentDirectoryGuard restore;
    // The planted folder becomes the current folder, so a lookup there would run the copied helper
    // and leave impostor.ran.
    ASSERT_TRUE(SetCurrentDirectoryW(planted.path().wstring().c_str()));
    EXPECT_FALSE(runCommand("exit 1", utf8(planted.path())));
    EXPECT_FALSE(pathExists(impostor.wstring() + L".ran"));
}

TEST(RunCommands, RunsEachInOrderPastFailures)
{
    ScratchDir work;
    // ">>" appends, so the log ends with both lines in order only if the failing and unknown
    // commands in between did not stop the last echo.
    runCommands({"echo one>> log.txt", "exit 1", "no-such-program-here", "echo two>> log.txt"}, utf8(work.path()));
    EXPECT_EQ(readText(work / L"log.txt"), "one\r\ntwo\r\n");
}

TEST(OpenWithShell, StartsTheProgramWithoutWaiting)
{
    ScratchDir work;
    const fs::path program = copyHelper(work / L"V\u00e9xo \u65e5\u672c" / L"v\u00e9xo.exe");
    ASSERT_TRUE(openWithShell(utf8(program)));
    // openWithShell returns before the program is done, so the test polls up to 30 seconds for the
    // .ran file instead of checking at once.
    EXPECT_TRUE(pollUntil([&] { return pathExists(program.wstring() + L".ran"); }, std::chrono::seconds(30)));
}

TEST(OpenWithShell, MissingFileIsRefused)
{
    ScratchDir work;
    EXPECT_FALSE(openWithShell(utf8(work / L"missing.exe")));
}

TEST(TerminateProcessesInDirectory, EndsProgramsOfTheFolderOnly)
{
    ScratchDir work;
    const fs::path tool = work / L"Tool";
    // Tool2 starts with the same text as Tool, so the neighbour shows the match is by folder, not
    // string prefix; sleeper sits in bin, so programs below the folder count too.
    const fs::path sleeper = copyHelper(tool / L"bin" / L"sleeper.exe");
    const fs::path neighbour = copyHelper(work / L"Tool2" / L"sleeper.exe");
    struct Case {
        const char* name;
        std::string directory;
    } const cases[] = {
        {"with trailing backslash", utf8(tool) + "\\"},
        {"without trailing backslash", utf8(tool)},
        {"other letter case", upperCase(utf8(tool))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new pair is started for each case, since the scan ended the previous inside process.
        const ProcessGuard inside(startProcess(sleeper, L"sleep"));
        const ProcessGuard outside(startProcess(neighbour, L"sleep"));
        ASSERT_TRUE(inside.handle());
        ASSERT_TRUE(outside.handle());
        // Both must be running before the scan looks for them.
        ASSERT_EQ(waitForExitCode(inside.handle().get(), 500), STILL_ACTIVE);

        terminateProcessesInDirectory(c.directory);
        EXPECT_EQ(waitForExitCode(inside.handle().get(), 10000), 0u);  // ended with code 0
        // A wait of 0 only samples the state; outside must still run after the scan.
        EXPECT_EQ(waitForExitCode(outside.handle().get(), 0), STILL_ACTIVE);
    }
}

TEST(TerminateProcessesInDirectory, LeavesTheCallingProcessAlone)
{
    ScratchDir work;
    // Both programs share the Vexo folder; the helper started with "terminate-own-folder" scans
    // its own folder, and exit code 7 shows the scan did not end it while other, in the same
    // folder, ends with 0.
    const fs::path sleeper = copyHelper(work / L"Vexo" / L"sleeper.exe");
    const fs::path caller = copyHelper(work / L"Vexo" / L"unins000.exe");
    const ProcessGuard other(startProcess(sleeper, L"sleep"));
    ASSERT_EQ(waitForExitCode(other.handle().get(), 500), STILL_ACTIVE);

    const ProcessGuard self(startProcess(caller, L"terminate-own-folder"));
    EXPECT_EQ(waitForExitCode(self.handle().get(), 30000), 7u);  // it went on after the scan
    EXPECT_EQ(waitForExitCode(other.handle().get(), 10000), 0u);
}
