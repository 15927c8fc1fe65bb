/*
 * Checks the shortcut functions against what the shell and the file system hold afterwards. Links
 * are read back through the shell's link object, except the show command, which is read from the
 * file's bytes. Desktop and Start-menu tests write into the real per-user desktop and all-users
 * Programs folders under names made unique per run, and a PathGuard removes each such path when
 * the test ends. One test redirects the registry's Common Programs entry so that the shell cannot
 * name that folder, which exercises the fixed ProgramData location.
 */
#include "system/shortcuts_win.h"

#include "registry_guard_win.h"
#include "system_support.h"

#include <shlobj.h>
#include <shobjidl.h>

#include <optional>

using namespace systemtest;

namespace {

struct LoadedLink {
    std::wstring path;
    std::wstring workingDirectory;
    std::wstring description;
    std::wstring arguments;
    std::wstring iconPath;
    // -1 stays only if GetIconLocation never writes the index.
    int iconIndex = -1;
};

// Reads a .lnk back through the shell's own link object.
std::optional<LoadedLink> loadLink(const fs::path& file)
{
    const ComScope com;
    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(link.receive())))) {
        return std::nullopt;
    }
    ComPtr<IPersistFile> persist;
    if (FAILED(link.get()->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(persist.receive()))) ||
        FAILED(persist.get()->Load(file.wstring().c_str(), STGM_READ))) {
        return std::nullopt;
    }
    LoadedLink loaded;
    // Each getter is told MAX_PATH, and text is reset before each call so a getter that writes
    // nothing yields an empty string rather than the previous field.
    wchar_t text[MAX_PATH * 2] = L"";
    // SLGP_RAWPATH returns the stored path without expanding environment strings.
    link.get()->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
    loaded.path = text;
    text[0] = L'\0';
    link.get()->GetWorkingDirectory(text, MAX_PATH);
    loaded.workingDirectory = text;
    text[0] = L'\0';
    link.get()->GetDescription(text, MAX_PATH);
    loaded.description = text;
    text[0] = L'\0';
    link.get()->GetArguments(text, MAX_PATH);
    loaded.arguments = text;
    text[0] = L'\0';
    link.get()->GetIconLocation(text, MAX_PATH, &loaded.iconIndex);
    loaded.iconPath = text;
    return loaded;
}

// Wine's GetShowCmd answers 1 for every loaded link, so the show command is
// read where the file keeps it: the 32-bit value at offset 0x3C.
std::uint32_t showCommandInFile(const fs::path& file)
{
    const Bytes bytes = readAll(file);
    // 0xFFFFFFFF matches no show command, so a short or junk file fails the comparison.
    if (bytes.size() < 0x40) return 0xFFFFFFFF;
    // Little-endian assembly; the top byte is widened to 32 bits before the shift by 24 so a value
    // of 0x80 or more does not shift into int's sign bit.
    return bytes[0x3C] | bytes[0x3D] << 8 | bytes[0x3E] << 16 | static_cast<std::uint32_t>(bytes[0x3F]) << 24;
}

fs::path shellFolder(int csidl)
{
    wchar_t path[MAX_PATH];
    // An empty path signals failure; the fallback test relies on it.
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, path))) return {};
    return path;
}

std::wstring uniqueName(const wchar_t* stem)
{
    // Process id plus tick count keeps names from different runs apart in the real, shared
    // folders.
    return std::wstring(stem) + L" " + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount64());
}

// Removes what a test put on the desktop or into the Programs folder.
class PathGuard {
public:
    explicit PathGuard(fs::path path) : path_(std::move(path)) {}
    // Runs even when an ASSERT ends the test early, so shared folders are not left with test
    // entries.
    ~PathGuard() { removeTree(path_); }
    PathGuard(const PathGuard&) = delete;
    PathGuard& operator=(const PathGuard&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Makes the shell unable to name the all-users Programs folder (its
// configured location lies on a drive that does not exist) and puts the
// configured value back afterwards.
class CommonProgramsUnavailable {
public:
    CommonProgramsUnavailable()
        : value_(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                 L"Common Programs")
    {
        value_.setText(REG_EXPAND_SZ, L"Q:\\Unreachable\\Programs");
    }

private:
    RegistryValueGuard value_;
};

class Shortcuts : public testing::Test {
protected:
    // The target exists as an empty file in a folder whose name has a space.
    Shortcuts() : target_(scratch_ / L"Vexo App" / L"vexo.exe") { writeFile(target_, ""); }

    ScratchDir scratch_;
    fs::path target_;
};

}  // namespace

TEST_F(Shortcuts, ShellLinkHoldsWhatWasAskedFor)
{
    const std::wstring target = target_.wstring();
    const std::wstring targetFolder = target_.parent_path().wstring();
    struct Case {
        const char* name;
        std::wstring workingDirectory;
        std::wstring description;
        std::wstring arguments;
        std::wstring iconPath;
        int iconIndex;
        std::wstring expectedWorkingDirectory;
        std::wstring expectedIconPath;
    } const cases[] = {
        {"given working directory", L"C:\\Work", L"", L"", L"", 0, L"C:\\Work", target},
        {"working directory from the target", L"", L"", L"", L"", 0, targetFolder, target},
        {"icon, description and arguments", L"C:\\Work", L"The product", L"/fast \"two words\"",
         L"%SystemRoot%\\System32\\SHELL32.dll", 2, L"C:\\Work", L"%SystemRoot%\\System32\\SHELL32.dll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path link = scratch_ / L"link.lnk";
        ASSERT_TRUE(createShellLink(link.wstring(), target, c.description, c.arguments, c.workingDirectory,
                                    c.iconPath, c.iconIndex));
        const auto loaded = loadLink(link);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->path, target);
        EXPECT_EQ(loaded->workingDirectory, c.expectedWorkingDirectory);
        EXPECT_EQ(loaded->description, c.description);
        EXPECT_EQ(loaded->arguments, c.arguments);
        EXPECT_EQ(loaded->iconPath, c.expectedIconPath);
        EXPECT_EQ(loaded->iconIndex, c.iconIndex);
        // The show command comes from the file because the shell's answer is not relied on here.
        EXPECT_EQ(showCommandInFile(link), static_cast<std::uint32_t>(SW_SHOWNORMAL));
    }
}

TEST_F(Shortcuts, TargetWithoutFolderGetsNoWorkingDirectory)
{
    const fs::path link = scratch_ / L"bare.lnk";
    // A bare file name has no folder to derive a working directory from, so it stays empty.
    ASSERT_TRUE(createShellLink(link.wstring(), L"vexo.exe", L"", L"", L"", L"", 0));
    const auto loaded = loadLink(link);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->workingDirectory, L"");
}

TEST_F(Shortcuts, LinkToAnUnsavablePlaceFails)
{
    // The parent folder does not exist, so saving the link fails and the call reports false.
    EXPECT_FALSE(createShellLink((scratch_ / L"missing" / L"link.lnk").wstring(), target_.wstring(), L"", L"", L"",
                                 L"", 0));
}

TEST_F(Shortcuts, DesktopLinkReplacesAnExistingOneAndIsDeleted)
{
    const std::wstring name = uniqueName(L"Setup Desktop Test");
    const PathGuard file(shellFolder(CSIDL_DESKTOP) / (name + L".lnk"));
    // A junk file of the same name is overwritten, not kept.
    writeFile(file.path(), "an older, broken link");

    ASSERT_TRUE(createDesktopShortcut(target_.wstring(), name, L"C:\\Work", L"", L"", L""));
    const auto loaded = loadLink(file.path());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->path, target_.wstring());
    EXPECT_EQ(loaded->workingDirectory, L"C:\\Work");
    EXPECT_EQ(loaded->iconPath, target_.wstring());
    EXPECT_EQ(loaded->iconIndex, 0);

    EXPECT_TRUE(deleteDesktopShortcut(name));
    EXPECT_FALSE(pathExists(file.path()));
    // A second delete finds nothing and reports false.
    EXPECT_FALSE(deleteDesktopShortcut(name));
}

TEST_F(Shortcuts, WebAddressBecomesInternetShortcutWithExactBytes)
{
    const std::wstring product = uniqueName(L"Setup Web Test");
    const PathGuard folder(shellFolder(CSIDL_COMMON_PROGRAMS) / product);

    // A web address writes only the two lines below; working directory, description, arguments and
    // icon do not appear in the .url file.
    ASSERT_TRUE(createStartMenuShortcut(L"https://vexo.example/start?from=setup", product + L" on the Web", product,
                                        L"C:\\Work", L"ignored", L"ignored", L"%SystemRoot%\\System32\\SHELL32.dll",
                                        2));
    const std::string expected = "[InternetShortcut]\r\nURL=https://vexo.example/start?from=setup\r\n";
    EXPECT_EQ(readAll(folder.path() / (product + L" on the Web.url")), Bytes(expected.begin(), expected.end()));
    EXPECT_FALSE(pathExists(folder.path() / (product + L" on the Web.lnk")));
}

TEST_F(Shortcuts, OnlyExactlyHttpMakesAnInternetShortcut)
{
    const std::wstring product = uniqueName(L"Setup Scheme Test");
    const PathGuard folder(shellFolder(CSIDL_COMMON_PROGRAMS) / product);
    struct Case {
        const char* name;
        const wchar_t* target;
        const wchar_t* extension;
    } const cases[] = {
        {"exactly the four letters", L"http", L".url"},
        {"upper-case scheme", L"HTTP://vexo.example/", L".lnk"},
        {"three letters", L"htt", L".lnk"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring name = L"case " + std::to_wstring(++number);
        // Only the file's extension is checked: the exact lower-case prefix "http" gives .url,
        // while an upper-case scheme or a shorter target gives a .lnk.
        createStartMenuShortcut(c.target, name, product, L"", L"", L"", L"", 0);
        EXPECT_TRUE(pathExists(folder.path() / (name + c.extension)));
    }
}

TEST_F(Shortcuts, StartMenuLinkGoesIntoTheProductFolder)
{
    const std::wstring product = uniqueName(L"Setup Menu Test");
    const PathGuard folder(shellFolder(CSIDL_COMMON_PROGRAMS) / product);
    // An existing product folder with other files in it does not make the call fail, and an older
    // link of the same name is replaced.
    writeFile(folder.path() / L"placeholder", "");  // an existing folder is fine
    writeFile(folder.path() / (product + L".lnk"), "an older link");

    ASSERT_TRUE(createStartMenuShortcut(target_.wstring(), product, product, L"", L"", L"", L"", 0));
    const auto loaded = loadLink(folder.path() / (product + L".lnk"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->path, target_.wstring());
    EXPECT_EQ(loaded->workingDirectory, target_.parent_path().wstring());
}

TEST_F(Shortcuts, RemovingTheStartMenuFolderTakesReadOnlyEntries)
{
    const std::wstring product = uniqueName(L"Setup Removal Test");
    const PathGuard folder(shellFolder(CSIDL_COMMON_PROGRAMS) / product);
    ASSERT_TRUE(createStartMenuShortcut(target_.wstring(), product, product, L"", L"", L"", L"", 0));
    ASSERT_TRUE(createStartMenuShortcut(L"https://vexo.example/", product + L" on the Web", product, L"", L"", L"",
                                        L"", 0));
    writeFile(folder.path() / L"Extras" / L"notes.txt", "");
    setReadOnly(folder.path() / L"Extras" / L"notes.txt");
    // The folder itself is read-only as well as its file and the main link.
    setReadOnly(folder.path() / L"Extras");
    setReadOnly(folder.path() / (product + L".lnk"));

    removeStartMenuFolder(product);
    EXPECT_FALSE(pathExists(folder.path()));
}

TEST_F(Shortcuts, FixedProgramDataFolderWhenTheShellCannotTell)
{
    const std::wstring product = uniqueName(L"Setup Fallback Test");
    const PathGuard folder(fs::path(L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs") / product);
    writeFile(folder.path() / L"vexo.lnk", "");

    // From here until the end of the test the shell cannot name the all-users Programs folder.
    const CommonProgramsUnavailable unavailable;
    ASSERT_TRUE(shellFolder(CSIDL_COMMON_PROGRAMS).empty());
    // Creating fails, yet removal still finds the folder at the fixed ProgramData location.
    EXPECT_FALSE(createStartMenuShortcut(target_.wstring(), product, product, L"", L"", L"", L"", 0));
    removeStartMenuFolder(product);
    EXPECT_FALSE(pathExists(folder.path()));
}

TEST_F(Shortcuts, ProductNameThatIsNoSubFolderRemovesNothing)
{
    const fs::path programs = shellFolder(CSIDL_COMMON_PROGRAMS);
    const PathGuard sentinel(programs / uniqueName(L"Setup Sentinel"));
    writeFile(sentinel.path() / L"keep.txt", "");
    // Each of these names would resolve to the Programs folder itself or its parent; none may
    // remove anything, which the sentinel file shows.
    for (const wchar_t* name : {L"", L".", L"..", L"Vexo\\.."}) {
        SCOPED_TRACE(toNarrow(name));
        removeStartMenuFolder(name);
        EXPECT_TRUE(pathExists(sentinel.path() / L"keep.txt"));
        EXPECT_TRUE(pathExists(programs));
    }
}
