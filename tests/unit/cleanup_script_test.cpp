#include "system/cleanup_script.h"

#include <gtest/gtest.h>

TEST(CleanupScript, AsciiPathsAreWrittenIntoTheSixLines)
{
    const CleanupScript script =
        cleanupScript("C:\\Program Files\\Vexo\\unins000.exe", "C:\\Program Files\\Vexo\\");
    EXPECT_EQ(script.text,
              "@echo off\r\n"
              ":loop\r\n"
              "del \"C:\\Program Files\\Vexo\\unins000.exe\"\r\n"
              "if exist \"C:\\Program Files\\Vexo\\unins000.exe\" goto loop\r\n"
              "rmdir /s /q \"C:\\Program Files\\Vexo\\\"\r\n"
              "del \"%~f0\"\r\n");
    EXPECT_TRUE(script.environment.empty());
}

TEST(CleanupScript, OtherPathsComeThroughTheEnvironment)
{
    const std::string referencedText = "@echo off\r\n"
                                       ":loop\r\n"
                                       "del \"%SETUP_CLEANUP_EXE%\"\r\n"
                                       "if exist \"%SETUP_CLEANUP_EXE%\" goto loop\r\n"
                                       "rmdir /s /q \"%SETUP_CLEANUP_DIR%\"\r\n"
                                       "del \"%~f0\"\r\n";
    struct Case {
        const char* name;
        std::string executable;
        std::string directory;
    } const cases[] = {
        {"non-ASCII directory", "C:\\Program Files\\V\xC3\xA9xo\\unins000.exe", "C:\\Program Files\\V\xC3\xA9xo\\"},
        {"non-ASCII executable only", "C:\\T\xC3\xA9mp\\unins000.exe", "C:\\Program Files\\Vexo\\"},
        {"non-ASCII directory only", "C:\\Temp\\unins000.exe", "C:\\\xE6\x97\xA5\xE6\x9C\xAC\\"},
        {"control character", std::string("C:\\a\tb\\unins000.exe"), "C:\\a\tb\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CleanupScript script = cleanupScript(c.executable, c.directory);
        EXPECT_EQ(script.text, referencedText);
        ASSERT_EQ(script.environment.size(), 2u);
        EXPECT_EQ(script.environment[0].name, "SETUP_CLEANUP_EXE");
        EXPECT_EQ(script.environment[0].value, c.executable);
        EXPECT_EQ(script.environment[1].name, "SETUP_CLEANUP_DIR");
        EXPECT_EQ(script.environment[1].value, c.directory);
    }
}

TEST(CleanupScript, PercentSignsAreDoubled)
{
    // The interpreter expands %...% even inside quotes; %% stands for one sign.
    const CleanupScript script = cleanupScript("C:\\100% a%PATH%b\\unins000.exe", "C:\\100% a%PATH%b\\");
    EXPECT_EQ(script.text,
              "@echo off\r\n"
              ":loop\r\n"
              "del \"C:\\100%% a%%PATH%%b\\unins000.exe\"\r\n"
              "if exist \"C:\\100%% a%%PATH%%b\\unins000.exe\" goto loop\r\n"
              "rmdir /s /q \"C:\\100%% a%%PATH%%b\\\"\r\n"
              "del \"%~f0\"\r\n");
    EXPECT_TRUE(script.environment.empty());
}

TEST(CleanupScript, OtherBatchCharactersStayLiteralInQuotes)
{
    // Inside double quotes the interpreter takes & ^ ( ) ! as they are.
    const CleanupScript script = cleanupScript("C:\\R&D (x86)^!\\unins000.exe", "C:\\R&D (x86)^!\\");
    EXPECT_TRUE(script.environment.empty());
    EXPECT_NE(script.text.find("rmdir /s /q \"C:\\R&D (x86)^!\\\"\r\n"), std::string::npos);
}
