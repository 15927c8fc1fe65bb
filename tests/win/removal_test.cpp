/*
 * Tests deleteDirectoryTree on real folders made for each case: read-only files and folders,
 * entries whose paths pass MAX_PATH, missing or too-long roots, and directory links. Entries too
 * long for ordinary paths are made, checked and cleaned up through the "\\?\" prefix, not through
 * the function under test. Each test checks both the returned flag and what is left on disk, since
 * a false result can still come with partial removal.
 */
#include "system/removal_win.h"

#include "system_support.h"

using namespace systemtest;

namespace {

// Paths beyond MAX_PATH, made and removed through the "\\?\" form that
// lifts the limit, as another program could have made them.
std::wstring extended(const fs::path& path)
{
    // The prefix only works on an absolute path, and the system then skips its usual
    // normalization, so callers pass full paths built from a scratch folder.
    return L"\\\\?\\" + path.wstring();
}

void makeLongFolder(const fs::path& path)
{
    // Each component at most 200 characters; the parents first.
    fs::path partial;
    for (const auto& component : path) {
        partial /= component;
        // Skips the drive and root steps: for C:\a\b the partials are "C:" (2) and "C:\" (3), and
        // only "C:\a" (4) and longer are created.
        if (partial.wstring().size() > 3) CreateDirectoryW(extended(partial).c_str(), nullptr);
    }
}

void makeLongFile(const fs::path& path)
{
    const FileHandle file(CreateFileW(extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    // A failing ASSERT here returns only from this helper, not from the calling test.
    ASSERT_TRUE(file);
}

bool longPathExists(const fs::path& path)
{
    // Any attributes at all count as existing, whether file or folder.
    return GetFileAttributesW(extended(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The folder path padded with a last component so that it has exactly
// `length` characters.
fs::path folderOfLength(const fs::path& parent, size_t length)
{
    // The extra one is the separator, so length must exceed it: a 40-character parent and length
    // 256 give a 215-character last component.
    const size_t used = parent.wstring().size() + 1;
    return parent / std::wstring(length - used, L'd');
}

}  // namespace

TEST(DeleteDirectoryTree, RemovesReadOnlyFilesAndFolders)
{
    ScratchDir scratch;
    // A non-ASCII name checks that the wide path reaches the system intact.
    const fs::path tree = scratch / L"V\u00e9xo";
    writeFile(tree / L"readme.txt", "a");
    writeFile(tree / L"sub" / L"deeper" / L"data.bin", "b");
    writeFile(tree / L"sub" / L"notes.txt", "c");
    fs::create_directories(tree / L"empty");
    // The root itself and every folder are made read-only too, not only the files.
    for (const fs::path& path : {tree / L"readme.txt", tree / L"sub" / L"notes.txt", tree / L"sub" / L"deeper" / L"data.bin",
                                 tree / L"sub" / L"deeper", tree / L"sub", tree / L"empty", tree}) {
        setReadOnly(path);
    }
    EXPECT_TRUE(deleteDirectoryTree(tree.wstring()));
    EXPECT_FALSE(pathExists(tree));
    // Removal stops at the given folder and leaves its parent.
    EXPECT_TRUE(pathExists(scratch.path()));
}

TEST(DeleteDirectoryTree, LeavesEntriesBeyondTheLengthLimitAndSoTheFolder)
{
    ScratchDir scratch;
    const fs::path tree = scratch / L"tree";
    writeFile(tree / L"short.txt", "");
    // The last component has 246 to 255 characters, within the per-component limit, while the
    // whole path passes MAX_PATH.
    const fs::path longFile = tree / std::wstring(255 - tree.wstring().size() % 10, L'x');
    ASSERT_GT(longFile.wstring().size(), 259u);
    makeLongFile(longFile);

    EXPECT_FALSE(deleteDirectoryTree(tree.wstring()));
    EXPECT_TRUE(longPathExists(longFile));
    EXPECT_FALSE(pathExists(tree / L"short.txt"));
    DeleteFileW(extended(longFile).c_str());
}

TEST(DeleteDirectoryTree, RefusesWhatItCannotEnumerate)
{
    ScratchDir scratch;
    // The boundary: a 256-character folder is removed, while one of 257 is refused and left in
    // place.
    const fs::path longest = folderOfLength(scratch.path(), 256);
    const fs::path tooLong = folderOfLength(scratch.path(), 257);
    makeLongFolder(longest);
    makeLongFolder(tooLong);
    ASSERT_TRUE(longPathExists(tooLong));

    EXPECT_FALSE(deleteDirectoryTree(L""));
    // A missing folder is a failure, and the call must not create it.
    EXPECT_FALSE(deleteDirectoryTree((scratch / L"missing").wstring()));
    EXPECT_FALSE(pathExists(scratch / L"missing"));
    EXPECT_FALSE(deleteDirectoryTree(tooLong.wstring()));
    EXPECT_TRUE(longPathExists(tooLong));
    EXPECT_TRUE(deleteDirectoryTree(longest.wstring()));
    EXPECT_FALSE(longPathExists(longest));
    RemoveDirectoryW(extended(tooLong).c_str());
}

TEST(DeleteDirectoryTree, NeverEntersALink)
{
    struct Case {
        const char* name;
        bool targetHasFiles;
        bool removeTheLinkItself;  // otherwise the folder that holds it
    } const cases[] = {
        {"link inside the tree, target with files", true, false},
        // Removing the link as a directory would take the empty target.
        {"link inside the tree, empty target", false, false},
        {"the link itself", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two scratch folders keep the link target outside the tree that is removed.
        ScratchDir outside;
        ScratchDir scratch;
        const fs::path target = outside / L"target";
        fs::create_directories(target);
        if (c.targetHasFiles) writeFile(target / L"precious.txt", "keep me");
        const fs::path tree = scratch / L"tree";
        writeFile(tree / L"own.txt", "");
        const fs::path link = tree / L"link";
        const LinuxLink made(link, target);
        ASSERT_TRUE(made.made());
        // The link must be a directory reparse point, or the cases would not test links at all.
        ASSERT_EQ(GetFileAttributesW(link.wstring().c_str()) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
                  static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));

        const fs::path removed = c.removeTheLinkItself ? link : tree;
        const bool result = deleteDirectoryTree(removed.wstring());
        EXPECT_TRUE(pathExists(target));
        if (c.targetHasFiles) {
            // Seven is the length of "keep me", so the target's file is intact.
            EXPECT_EQ(readAll(target / L"precious.txt").size(), 7u);
        }
        // Windows removes the link itself; Wine cannot open a Linux link as
        // a link, so there it stays, and the result says so.
        EXPECT_EQ(result, !pathExists(removed));
        if (!c.removeTheLinkItself) {
            EXPECT_FALSE(pathExists(tree / L"own.txt"));
        }
    }
}
