// What runs that were killed leave in the system's temporary folder, and
// what a later run may remove of it: only folders of the work folders' names
// that no live run holds and that hold nothing but deletable files.
#include "system/cleanup_script.h"
#include "system/private_folder_win.h"
#include "system/stale_work_folders_win.h"

#include <map>

#include "system_support.h"

using namespace systemtest;

namespace {

const std::wstring hexName = L"0123456789abcdef0123456789abcdef";

void makeFiles(const fs::path& folder, std::initializer_list<const wchar_t*> names)
{
    fs::create_directories(folder);
    for (const wchar_t* name : names) writeFile(folder / name, "work");
}

TEST(RemoveStaleWorkFolders, RemovesOnlyWhatNoRunHoldsOrNeeds)
{
    ScratchDir parent;
    ScratchDir outside;
    // name -> removed?
    std::map<std::wstring, bool> expected;
    auto leftOver = [&](const std::wstring& name, std::initializer_list<const wchar_t*> files, bool removed) {
        makeFiles(parent / name, files);
        expected[name] = removed;
    };
    leftOver(L"setup-1" + hexName.substr(1), {L"setup.dat", L"setup.pak"}, true);
    leftOver(L"unins000-2" + hexName.substr(1), {}, true);
    leftOver(L"unins000-3" + hexName.substr(1), {L"setup.dat", L"cleanup.bat"}, false);  // its script is at work
    leftOver(L"setup-4" + hexName.substr(1), {L"setup.dat"}, false);                      // held by a live run
    leftOver(L"setup-5" + hexName.substr(1), {L"setup.dat", L"setup.pak"}, false);        // a file still open
    leftOver(L"setup-6" + hexName.substr(1), {L"setup.dat"}, false);                      // a folder inside
    fs::create_directories(parent / (L"setup-6" + hexName.substr(1)) / L"inner");
    leftOver(L"setup-7" + hexName.substr(1), {L"setup.dat"}, false);  // a read-only file
    setReadOnly(parent / (L"setup-7" + hexName.substr(1)) / L"setup.dat");
    leftOver(L"setup-" + hexName.substr(0, 31), {L"setup.dat"}, false);  // not a work folder's name
    leftOver(L"Other", {L"setup.dat"}, false);
    leftOver(L"mksetup-" + hexName, {}, false);

    const FileHandle liveRun = holdFolder((parent / (L"setup-4" + hexName.substr(1))).wstring());
    ASSERT_TRUE(liveRun);
    const FileHandle openFile(CreateFileW((parent / (L"setup-5" + hexName.substr(1)) / L"setup.pak").wstring().c_str(),
                                          GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(openFile);

    removeStaleWorkFolders(parent.path().wstring(), {L"setup-", L"unins000-"});

    for (const auto& [name, removed] : expected) EXPECT_EQ(pathExists(parent / name), !removed) << toNarrow(name);
    // What stays, stays whole.
    EXPECT_TRUE(pathExists(parent / (L"setup-5" + hexName.substr(1)) / L"setup.dat"));
    EXPECT_TRUE(pathExists(parent / (L"unins000-3" + hexName.substr(1)) / L"setup.dat"));
}

// A link of a work folder's name, planted by anyone who may create folders
// in the temporary folder, leads nowhere: what it points at stays whole.
TEST(RemoveStaleWorkFolders, NeverFollowsALink)
{
    ScratchDir parent;
    ScratchDir outside;
    writeFile(outside / L"precious.txt", "keep me");
    const LinuxLink planted(parent / (L"setup-" + hexName), outside.path());
    ASSERT_TRUE(planted.made());
    makeFiles(parent / (L"unins000-" + hexName), {L"setup.dat"});
    const LinuxLink inside(parent / (L"unins000-" + hexName) / L"link", outside.path());
    ASSERT_TRUE(inside.made());

    removeStaleWorkFolders(parent.path().wstring(), {L"setup-", L"unins000-"});

    EXPECT_EQ(readAll(outside / L"precious.txt").size(), 7u);
    EXPECT_TRUE(pathExists(parent / (L"unins000-" + hexName) / L"setup.dat"));
}

// A run's own folder, held from the moment it is made, cannot be removed or
// renamed while the run holds it; once it is let go, it can.
TEST(HoldFolder, KeepsTheFolderWhileHeld)
{
    ScratchDir parent;
    const fs::path folder = parent / L"work";
    fs::create_directories(folder);
    {
        const FileHandle held = holdFolder(folder.wstring());
        ASSERT_TRUE(held);
        EXPECT_FALSE(RemoveDirectoryW(folder.wstring().c_str()));
        EXPECT_FALSE(MoveFileW(folder.wstring().c_str(), (parent / L"moved").wstring().c_str()));
        // The run itself still works inside it.
        writeFile(folder / L"setup.dat", "work");
        EXPECT_TRUE(DeleteFileW((folder / L"setup.dat").wstring().c_str()));
    }
    EXPECT_TRUE(RemoveDirectoryW(folder.wstring().c_str()));
}

// A removal script ended before it finished: the product's next Setup
// removes its folder, script and all, and only that: another product's
// script, a script still open in its interpreter, a folder with more than
// files, and what a link leads to all stay.
TEST(RemoveStaleScriptFolders, RemovesTheFoldersOfTheProductsEndedScripts)
{
    ScratchDir parent;
    ScratchDir outside;
    const std::string product = "C:\\Program Files\\Vexo\\";
    auto scriptOf = [](const std::string& directory) {
        return cleanupScript({directory + "unins000.exe", directory, "C:\\Windows\\Temp\\unins000-x",
                              "C:\\Windows\\system32"})
            .text;
    };
    std::map<std::wstring, bool> expected;  // name -> removed?
    auto leftOver = [&](const std::wstring& name, const std::string& script, bool removed) {
        fs::create_directories(parent / name);
        writeFile(parent / name / L"cleanup.bat", script);
        expected[name] = removed;
    };
    leftOver(L"unins000-1" + hexName.substr(1), scriptOf(product), true);
    leftOver(L"unins000-2" + hexName.substr(1), scriptOf("C:\\Program Files\\Other\\"), false);
    leftOver(L"unins000-3" + hexName.substr(1), scriptOf(product), false);  // still open in its interpreter
    leftOver(L"unins000-4" + hexName.substr(1), scriptOf(product), false);  // a folder inside
    fs::create_directories(parent / (L"unins000-4" + hexName.substr(1)) / L"inner");
    leftOver(L"setup-5" + hexName.substr(1), scriptOf(product), false);  // not an uninstaller's folder
    writeFile(outside / L"cleanup.bat", scriptOf(product));
    const LinuxLink planted(parent / (L"unins000-" + hexName), outside.path());
    ASSERT_TRUE(planted.made());
    const FileHandle running(CreateFileW((parent / (L"unins000-3" + hexName.substr(1)) / L"cleanup.bat").wstring().c_str(),
                                         GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                         nullptr));
    ASSERT_TRUE(running);

    removeStaleScriptFolders(parent.path().wstring(), L"unins000-",
                             [&](std::string_view script) { return scriptRemovesDirectory(script, product); });

    for (const auto& [name, removed] : expected) EXPECT_EQ(pathExists(parent / name), !removed) << toNarrow(name);
    EXPECT_TRUE(pathExists(outside / L"cleanup.bat"));
}

}  // namespace
