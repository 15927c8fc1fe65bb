// The progress line of pack and unpack: sizes and durations people read at
// a glance, the speed and time left once they can be told, and a line cut to
// the terminal's width without breaking a character.
#include <gtest/gtest.h>

#include <string>

#include "publish/progress_text.h"

namespace {

TEST(ProgressText, ByteCounts)
{
    struct Case {
        std::uint64_t bytes;
        const char* expected;
    } const cases[] = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {5u << 20, "5.0 MiB"},
        {(4ull << 30) + (512ull << 20), "4.5 GiB"},
        {3ull << 40, "3.0 TiB"},
        {5000ull << 40, "5000.0 TiB"},
    };
    for (const Case& c : cases) EXPECT_EQ(byteCountText(c.bytes), c.expected) << c.bytes;
}

TEST(ProgressText, Durations)
{
    struct Case {
        double seconds;
        const char* expected;
    } const cases[] = {
        {0, "0:00"}, {4.6, "0:05"}, {59.4, "0:59"}, {754, "12:34"}, {3723, "1:02:03"}, {-3, "0:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(durationText(c.seconds), c.expected) << c.seconds;
}

TEST(ProgressText, PackLine)
{
    struct Case {
        const char* name;
        PackFigures figures;
        const char* expected;
    } const cases[] = {
        {"at the start: no speed yet", {0, 345, 0, 4ull << 30, 0.1}, "0/345 files, 0 bytes of 4.0 GiB"},
        {"under way", {12, 345, 1ull << 30, 4ull << 30, 32}, "12/345 files, 1.0 GiB of 4.0 GiB, 32.0 MiB/s, 1:36 left"},
        {"done", {345, 345, 4ull << 30, 4ull << 30, 128},
         "345/345 files, 4.0 GiB of 4.0 GiB, 32.0 MiB/s, 0:00 left"},
        {"files grew while packing", {1, 1, 2048, 1024, 1}, "1/1 files, 2.0 KiB of 1.0 KiB, 2.0 KiB/s, 0:00 left"},
    };
    for (const Case& c : cases) EXPECT_EQ(packProgressText(c.figures), c.expected) << c.name;
}

TEST(ProgressText, UnpackLine)
{
    EXPECT_EQ(unpackProgressText(0.0f, 100u << 20, 0.0, "Reading bundle file..."),
              "0%, 0 bytes of 100.0 MiB, Reading bundle file...");
    EXPECT_EQ(unpackProgressText(0.25f, 100u << 20, 5.0, "Extracting: bin/a.exe"),
              "25%, 25.0 MiB of 100.0 MiB, 5.0 MiB/s, 0:15 left, Extracting: bin/a.exe");
    EXPECT_EQ(unpackProgressText(1.0f, 100u << 20, 20.0, "Complete"),
              "100%, 100.0 MiB of 100.0 MiB, 5.0 MiB/s, 0:00 left, Complete");

    // The message is cut to the width, never inside a character: "é" is two
    // bytes, and a cut between them leaves it out whole.
    EXPECT_EQ(unpackProgressText(0.5f, 1024, 0.0, "Extracting: caf\xc3\xa9.txt", 32),
              "50%, 512 bytes of 1.0 KiB, Extra");
    EXPECT_EQ(unpackProgressText(0.5f, 1024, 0.0, "Extracting: \xc3\xa9t\xc3\xa9", 40),
              "50%, 512 bytes of 1.0 KiB, Extracting: ");
    EXPECT_EQ(unpackProgressText(0.5f, 1024, 0.0, "Extracting: \xc3\xa9t\xc3\xa9", 41),
              "50%, 512 bytes of 1.0 KiB, Extracting: \xc3\xa9");
    EXPECT_EQ(unpackProgressText(0.5f, 1024, 0.0, "Extracting", 26), "50%, 512 bytes of 1.0 KiB");
}

}  // namespace
