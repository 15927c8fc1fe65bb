/*
 * Tests cleanupScript, which turns four paths into the text of a batch script and a list of
 * environment variables. The script deletes the executable in a retry loop and removes its folder.
 * It then starts a background cmd from the system folder that pings the loopback address and
 * removes the work folder. In the cases shown, plain ASCII paths go into the text with percent
 * signs doubled. A non-ASCII or control character in any one path sends all four into
 * SETUP_CLEANUP_* variables that the text only references. scriptRemovesDirectory is then checked
 * to recognise a script by the folder it removes.
 */
#include "system/cleanup_script.h"

#include <gtest/gtest.h>

namespace {

// Every case starts from a copy of these paths, so all are plain ASCII unless a case changes one.
// The directory keeps its trailing backslash, which lands inside the quotes of the rmdir line.
const CleanupPaths installed = {
    .executable = "C:\\Program Files\\Vexo\\unins000.exe",
    .directory = "C:\\Program Files\\Vexo\\",
    .workFolder = "C:\\Windows\\Temp\\unins000-0123456789abcdef0123456789abcdef",
    .systemFolder = "C:\\Windows\\system32",
};

}  // namespace

TEST(CleanupScript, AsciiPathsAreWrittenIntoTheSixLines)
{
    const CleanupScript script = cleanupScript(installed);
    // The text must match byte for byte, CRLF line ends included, and the last line nests quotes
    // so the whole ping-then-rmdir command is one argument to the started cmd.
    EXPECT_EQ(script.text,
              "@echo off\r\n"
              ":loop\r\n"
              "del \"C:\\Program Files\\Vexo\\unins000.exe\"\r\n"
              "if exist \"C:\\Program Files\\Vexo\\unins000.exe\" goto loop\r\n"
              "rmdir /s /q \"C:\\Program Files\\Vexo\\\"\r\n"
              "start \"\" /b \"C:\\Windows\\system32\\cmd.exe\" /d /c \"\"C:\\Windows\\system32\\PING.EXE\" -n 2 "
              "127.0.0.1 >nul & rmdir /s /q \"C:\\Windows\\Temp\\unins000-0123456789abcdef0123456789abcdef\"\"\r\n");
    EXPECT_TRUE(script.environment.empty());
}

TEST(CleanupScript, OtherPathsComeThroughTheEnvironment)
{
    // The text expected whenever paths go through the environment: the same six lines, each path
    // replaced by a %NAME% reference that cmd expands as it runs the line.
    const std::string referencedText =
        "@echo off\r\n"
        ":loop\r\n"
        "del \"%SETUP_CLEANUP_EXE%\"\r\n"
        "if exist \"%SETUP_CLEANUP_EXE%\" goto loop\r\n"
        "rmdir /s /q \"%SETUP_CLEANUP_DIR%\"\r\n"
        "start \"\" /b \"%SETUP_CLEANUP_SYSTEM%\\cmd.exe\" /d /c \"\"%SETUP_CLEANUP_SYSTEM%\\PING.EXE\" -n 2 "
        "127.0.0.1 >nul & rmdir /s /q \"%SETUP_CLEANUP_WORK%\"\"\r\n";
    // Builds a row from the installed paths with one change applied, so each row differs from the
    // ASCII baseline only in what it names.
    const auto with = [](auto change) {
        CleanupPaths paths = installed;
        change(paths);
        return paths;
    };
    struct Case {
        const char* name;
        CleanupPaths paths;
    } const cases[] = {
        {"non-ASCII product folder", with([](CleanupPaths& p) {
             p.executable = "C:\\Program Files\\V\xC3\xA9xo\\unins000.exe";
             p.directory = "C:\\Program Files\\V\xC3\xA9xo\\";
         })},
        {"non-ASCII executable only", with([](CleanupPaths& p) { p.executable = "C:\\T\xC3\xA9mp\\unins000.exe"; })},
        {"non-ASCII directory only", with([](CleanupPaths& p) { p.directory = "C:\\\xE6\x97\xA5\xE6\x9C\xAC\\"; })},
        {"non-ASCII Windows folder", with([](CleanupPaths& p) {
             p.workFolder = "C:\\W\xC3\xAFndows\\Temp\\unins000-00";
             p.systemFolder = "C:\\W\xC3\xAFndows\\system32";
         })},
        {"control character", with([](CleanupPaths& p) { p.directory = "C:\\a\tb\\"; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CleanupScript script = cleanupScript(c.paths);
        EXPECT_EQ(script.text, referencedText);
        // All four paths move to the environment even when only one needs it, in this fixed order,
        // with values passed unchanged.
        const std::vector<EnvironmentVariable> expected = {
            {"SETUP_CLEANUP_EXE", c.paths.executable},
            {"SETUP_CLEANUP_DIR", c.paths.directory},
            {"SETUP_CLEANUP_WORK", c.paths.workFolder},
            {"SETUP_CLEANUP_SYSTEM", c.paths.systemFolder},
        };
        // ASSERT rather than EXPECT, because the index loop below would read past the shorter
        // vector if the sizes differed.
        ASSERT_EQ(script.environment.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(script.environment[i].name, expected[i].name);
            EXPECT_EQ(script.environment[i].value, expected[i].value);
        }
    }
}

TEST(CleanupScript, PercentSignsAreDoubled)
{
    // The interpreter expands %...% even inside quotes; %% stands for one sign.
    CleanupPaths paths = installed;
    // Holds a lone percent and a %PATH% that cmd would otherwise replace with its own variable.
    // Doubling keeps them literal, so the path can stay in the text.
    paths.executable = "C:\\100% a%PATH%b\\unins000.exe";
    paths.directory = "C:\\100% a%PATH%b\\";
    const CleanupScript script = cleanupScript(paths);
    EXPECT_TRUE(script.text.starts_with("@echo off\r\n"
                                        ":loop\r\n"
                                        "del \"C:\\100%% a%%PATH%%b\\unins000.exe\"\r\n"
                                        "if exist \"C:\\100%% a%%PATH%%b\\unins000.exe\" goto loop\r\n"
                                        "rmdir /s /q \"C:\\100%% a%%PATH%%b\\\"\r\n"))
        << script.text;
    EXPECT_TRUE(script.environment.empty());
}

TEST(CleanupScript, OtherBatchCharactersStayLiteralInQuotes)
{
    // Inside double quotes the interpreter takes & ^ ( ) ! as they are.
    CleanupPaths paths = installed;
    paths.executable = "C:\\R&D (x86)^!\\unins000.exe";
    paths.directory = "C:\\R&D (x86)^!\\";
    const CleanupScript script = cleanupScript(paths);
    EXPECT_TRUE(script.environment.empty());
    EXPECT_NE(script.text.find("rmdir /s /q \"C:\\R&D (x86)^!\\\"\r\n"), std::string::npos);
}

// A script left by an uninstaller that was ended is known by the folder it
// removes; a later Setup of that product may take its folder away.
TEST(ScriptRemovesDirectory, OnlyTheScriptOfThatDirectory)
{
    // The script text holds %% where this folder has %, yet the check must still match the plain
    // folder path.
    CleanupPaths percent = installed;
    percent.executable = "C:\\100% x\\unins000.exe";
    percent.directory = "C:\\100% x\\";
    // A non-ASCII folder sends every path to the environment, so the text names no folder and the
    // check cannot match it.
    CleanupPaths wide = installed;
    wide.directory = "C:\\Program Files\\V\xc3\xa9xo\\";
    struct Case {
        const char* name;
        std::string script;
        std::string directory;
        bool removes;
    } const cases[] = {
        {"the product's script", cleanupScript(installed).text, installed.directory, true},
        {"percent signs doubled in the script", cleanupScript(percent).text, percent.directory, true},
        {"another product's folder", cleanupScript(installed).text, "C:\\Program Files\\Vex\\", false},
        {"a folder inside the product's", cleanupScript(installed).text, "C:\\Program Files\\Vexo\\data\\", false},
        {"paths in the environment", cleanupScript(wide).text, wide.directory, false},
        {"anything else", "@echo off\r\n", installed.directory, false},
    };
    // A folder inside the product's, or one sharing its prefix, must not match; only the exact
    // folder of the script's rmdir counts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scriptRemovesDirectory(c.script, c.directory), c.removes);
    }
}
