// Taking back what a failed installation added to its folder: listed before,
// compared after, and whatever is new removed, deepest first, without
// following links or leaving the folder.
#include "system/folder_snapshot_win.h"

#include <algorithm>
#include <set>

#include "system_support.h"

using namespace systemtest;

namespace {

std::set<std::wstring> pathsOf(const std::vector<FolderEntry>& entries)
{
    std::set<std::wstring> paths;
    for (const FolderEntry& entry : entries) paths.insert(entry.path);
    return paths;
}

// What an installation might write: files at the top and deep down, folders,
// a read-only file, and a file in a folder that was there before.
void addInstallation(const fs::path& folder)
{
    writeFile(folder / L"vexo.exe", "program");
    writeFile(folder / L"data" / L"deep" / L"blob.bin", "blob");
    writeFile(folder / L"data" / L"readme.txt", "read me");
    setReadOnly(folder / L"data" / L"readme.txt");
    fs::create_directories(folder / L"plugins");
}

TEST(ListFolder, ListsEveryEntryAndTheFolderItself)
{
    ScratchDir scratch;
    const fs::path folder = scratch / L"Vexo";
    EXPECT_TRUE(listFolder(folder.wstring()).empty());
    addInstallation(folder);
    const std::vector<FolderEntry> entries = listFolder(folder.wstring() + L"\\");
    EXPECT_EQ(pathsOf(entries), (std::set<std::wstring>{L"", L"vexo.exe", L"data", L"data\\deep",
                                                        L"data\\deep\\blob.bin", L"data\\readme.txt", L"plugins"}));
    const auto blob = std::find_if(entries.begin(), entries.end(),
                                   [](const FolderEntry& e) { return e.path == L"data\\deep\\blob.bin"; });
    ASSERT_NE(blob, entries.end());
    EXPECT_EQ(blob->type, EntryType::file);
}

TEST(RemoveEntriesAddedSince, BringsTheFolderBackToWhatItHeld)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> before;
    } const cases[] = {
        {"no folder before", [](const fs::path&) {}},
        {"an empty folder before", [](const fs::path& folder) { fs::create_directories(folder); }},
        {"the user's files before",
         [](const fs::path& folder) {
             writeFile(folder / L"notes.txt", "mine");
             writeFile(folder / L"data" / L"mine.txt", "mine too");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        const fs::path folder = scratch / L"Vexo";
        c.before(folder);
        const std::vector<FolderEntry> before = listFolder(folder.wstring());
        addInstallation(folder);

        removeEntriesAddedSince(folder.wstring() + L"\\", before);

        EXPECT_EQ(pathsOf(listFolder(folder.wstring())), pathsOf(before));
        EXPECT_TRUE(pathExists(scratch.path()));
        if (pathExists(folder / L"notes.txt")) {
            EXPECT_EQ(readAll(folder / L"notes.txt").size(), 4u);
        }
    }
}

// A link that turns up in the folder is removed as a link where the system
// can, never entered: what it points at stays whole.
TEST(RemoveEntriesAddedSince, NeverFollowsALink)
{
    ScratchDir scratch;
    ScratchDir outside;
    writeFile(outside / L"precious.txt", "keep me");
    const fs::path folder = scratch / L"Vexo";
    fs::create_directories(folder);
    const std::vector<FolderEntry> before = listFolder(folder.wstring());
    writeFile(folder / L"vexo.exe", "program");
    const LinuxLink link(folder / L"link", outside.path());
    ASSERT_TRUE(link.made());
    const std::vector<FolderEntry> after = listFolder(folder.wstring());
    EXPECT_TRUE(std::find(after.begin(), after.end(), FolderEntry{L"link", EntryType::link}) != after.end());
    EXPECT_FALSE(pathsOf(after).contains(L"link\\precious.txt"));

    removeEntriesAddedSince(folder.wstring(), before);

    EXPECT_EQ(readAll(outside / L"precious.txt").size(), 7u);
    EXPECT_FALSE(pathExists(folder / L"vexo.exe"));
}

// The installed size: every file below the folder, however deep, with or
// without the closing backslash; what a link points at is not the
// installation's and does not count.
TEST(BytesOfFilesIn, AddsUpEveryFileBelowTheFolderButNotBehindLinks)
{
    ScratchDir scratch;
    ScratchDir outside;
    const fs::path folder = scratch / L"Vexo";
    EXPECT_EQ(bytesOfFilesIn(folder.wstring()), 0u);
    fs::create_directories(folder);
    EXPECT_EQ(bytesOfFilesIn(folder.wstring()), 0u);
    addInstallation(folder);  // 7 + 4 + 7 bytes
    writeFile(folder / L"data" / L"deep" / L"deeper" / L"large.bin", std::string(70000, 'x'));
    writeFile(outside / L"elsewhere.bin", std::string(5000, 'y'));
    const LinuxLink link(folder / L"link", outside.path());
    ASSERT_TRUE(link.made());
    EXPECT_EQ(bytesOfFilesIn(folder.wstring()), 18u + 70000u);
    EXPECT_EQ(bytesOfFilesIn(folder.wstring() + L"\\"), 18u + 70000u);
}

}  // namespace
