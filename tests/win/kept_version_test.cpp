// The copy of an installed version that an upgrade keeps aside: where it is
// made, that it holds the installed files themselves, and how it is put back
// or thrown away, by the run that made it or by the next one.
//
// Wine does not enforce DACLs (see private_folder_test.cpp), so the copy's
// protection is checked by its place (beside the installation folder, in a
// folder made fresh with the private descriptor) and by what a later run
// does with whatever someone else put there: a link of a kept copy's name
// leads nowhere, and a copy is only ever put back from a real folder.
#include "app/kept_version_win.h"

#include <nlohmann/json.hpp>

#include "app/setup_state.h"
#include "signed/signed_file.h"
#include "signed_fixtures.h"
#include "system/kept_files_win.h"
#include "system/registry_values.h"
#include "system/shortcuts_win.h"
#include "system/uninstall_entry_win.h"
#include "system/work_folder_names.h"
#include "system_support.h"

using namespace systemtest;

namespace {

const std::wstring product = L"KeptVersionTest";

std::string text(const fs::path& file)
{
    const Bytes bytes = readAll(file);
    return std::string(bytes.begin(), bytes.end());
}

std::optional<std::wstring> entryVersion()
{
    const auto values = readUninstallEntryValues(product);
    if (!values) return std::nullopt;
    for (const RegistryValue& value : *values)
        if (value.name == L"DisplayVersion")
            return std::wstring(reinterpret_cast<const wchar_t*>(value.data.data()), value.data.size() / 2 - 1);
    return std::wstring();
}

// Version 1.0 of a product installed in a Program Files of the test's own:
// its files, its uninstaller and verified data file, its entry.
class KeptVersion : public testing::Test {
protected:
    void SetUp() override
    {
        setupState.productName = toNarrow(product);
        setupState.desktopShortcut = false;
        installDir = programFiles / product;
        values.installDir = installDir.wstring() + L"\\";
        values.installDirUtf8 = toNarrow(values.installDir);
        writeFile(installDir / L"keptversiontest.exe", "program 1.0");
        writeFile(installDir / L"data" / L"notes.txt", "notes of 1.0");
        fs::create_directories(installDir / L"plugins");
        writeFile(installDir / L"unins000.exe", "uninstaller 1.0");
        const nlohmann::json config = {{"prod", toNarrow(product)}, {"ver", "1.0"},
                                       {"init", {"echo initialised 1.0> init.txt"}}, {"desk", false},
                                       {"www", "https://kept.example/"}};
        writeAll(installDir / L"unins000.dat", signedWith(nlohmann::json::to_bson(config), configurationContext));
        writeUninstallEntry(product, values.installDir + L"unins000.exe", L"", L"1.0", L"", L"");
    }

    void TearDown() override
    {
        discardKeptVersion();
        removeUninstallEntry(product);
        removeStartMenuFolder(product);
    }

    // What the previous uninstaller does: entry and files gone.
    void uninstallVersion1()
    {
        removeUninstallEntry(product);
        removeTree(installDir);
    }

    std::vector<fs::path> keptFolders() const
    {
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(programFiles.path()))
            if (entry.path().filename() != product) folders.push_back(entry.path());
        return folders;
    }

    void expectVersion1Installed()
    {
        EXPECT_EQ(text(installDir / L"keptversiontest.exe"), "program 1.0");
        EXPECT_EQ(text(installDir / L"data" / L"notes.txt"), "notes of 1.0");
        EXPECT_EQ(text(installDir / L"unins000.exe"), "uninstaller 1.0");
        EXPECT_TRUE(fs::is_directory(installDir / L"plugins"));
        EXPECT_EQ(entryVersion(), std::optional<std::wstring>(L"1.0"));
    }

    ScratchDir programFiles;
    fs::path installDir;
    StartupValues values;
};

TEST_F(KeptVersion, IsMadeBesideTheInstallationInAFolderOfItsOwnHoldingTheInstalledFilesThemselves)
{
    ASSERT_EQ(keepPreviousVersion(values), KeepOutcome::kept);
    ASSERT_EQ(keptFolders().size(), 1u);
    const fs::path kept = keptFolders().front();
    EXPECT_TRUE(isUnpredictableName(kept.filename().wstring(), product + L".previous-"));
    EXPECT_EQ(keptVersionFolder(), (kept / L"files").wstring() + L"\\");
    // Hard links: the kept file is the installed one, not a copy of it.
    const std::wstring keptNotes = keptFilePath(L"data\\notes.txt");
    ASSERT_FALSE(keptNotes.empty());
    EXPECT_TRUE(isSameFile(keptNotes, (installDir / L"data" / L"notes.txt").wstring()));
    EXPECT_EQ(keptFilePath(L"data\\missing.txt"), L"");
    // The installation folder is not touched.
    expectVersion1Installed();

    discardKeptVersion();
    EXPECT_TRUE(keptFolders().empty());
    EXPECT_EQ(keptVersionFolder(), L"");
    expectVersion1Installed();
}

TEST_F(KeptVersion, NothingIsKeptWithoutAnUninstallerThatCouldRun)
{
    writeFile(installDir / L"unins000.dat", "not signed at all, long enough to hold a signature of sixty-four bytes...");
    EXPECT_EQ(keepPreviousVersion(values), KeepOutcome::nothingToKeep);
    fs::remove(installDir / L"unins000.exe");
    EXPECT_EQ(keepPreviousVersion(values), KeepOutcome::nothingToKeep);
    EXPECT_TRUE(keptFolders().empty());
}

TEST_F(KeptVersion, IsPutBackAfterTheUninstallerAndAFailedNewVersion)
{
    ASSERT_EQ(keepPreviousVersion(values), KeepOutcome::kept);
    uninstallVersion1();
    // Half of a new version.
    writeFile(installDir / L"keptversiontest.exe", "program 2.0");
    writeFile(installDir / L"only-in-2.0.txt", "new");

    putBackPreviousVersion(values);

    expectVersion1Installed();
    EXPECT_FALSE(pathExists(installDir / L"only-in-2.0.txt"));
    EXPECT_EQ(text(installDir / L"init.txt"), "initialised 1.0\r\n");  // its init commands ran again
    EXPECT_TRUE(keptFolders().empty());
}

TEST_F(KeptVersion, AFileHeldOpenByAnotherProgramCannotMakeWay)
{
    ASSERT_EQ(keepPreviousVersion(values), KeepOutcome::kept);
    const fs::path held = installDir / L"data" / L"notes.txt";
    {
        // A scanner that lets others only read the file.
        const FileHandle scanner(CreateFileW(held.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(scanner);
        EXPECT_FALSE(previousFilesReleased(values));
    }
    // Let go, it makes way; the kept copy still holds it.
    EXPECT_TRUE(previousFilesReleased(values));
    EXPECT_FALSE(pathExists(held));
    EXPECT_EQ(text(keptFilePath(L"data\\notes.txt")), "notes of 1.0");
}

// A file held by a scanner while the version is kept aside is kept as a
// copy: a link to it could not be removed while it is held, and the kept
// copy must go when the upgrade ends.
TEST_F(KeptVersion, AFileHeldWhileKeptIsCopiedSoThatTheCopyCanGo)
{
    const fs::path held = installDir / L"data" / L"notes.txt";
    const FileHandle scanner(
        CreateFileW(held.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(scanner);
    ASSERT_EQ(keepPreviousVersion(values), KeepOutcome::kept);
    const std::wstring kept = keptFilePath(L"data\\notes.txt");
    EXPECT_EQ(text(kept), "notes of 1.0");
    EXPECT_FALSE(isSameFile(kept, held.wstring()));
    EXPECT_TRUE(isSameFile(keptFilePath(L"unins000.exe"), (installDir / L"unins000.exe").wstring()));

    putBackPreviousVersion(values);
    EXPECT_TRUE(keptFolders().empty());
    expectVersion1Installed();
}

// The next run after one that was ended: a whole copy is put back, one
// that is not whole (no marker: the run ended while keeping, before anything
// was removed) is thrown away and the installation stays as it is. The
// copies are laid out here as a run leaves them.
TEST_F(KeptVersion, TheNextRunPutsBackAWholeCopyAndThrowsAwayAPartialOne)
{
    const fs::path kept = programFiles / (product + L".previous-0123456789abcdef0123456789abcdef");
    auto leaveCopy = [&](bool whole) {
        fs::create_directories(kept);
        fs::copy(installDir, kept / L"files", fs::copy_options::recursive);
        const Bytes entry = encodeRegistryValues(readUninstallEntryValues(product).value());
        writeAll(kept / L"entry", entry);
        if (whole) writeFile(kept / L"kept", "");
    };

    leaveCopy(true);
    uninstallVersion1();
    EXPECT_TRUE(keptVersionsLeft(values));
    recoverKeptVersions(values);
    expectVersion1Installed();
    EXPECT_EQ(text(installDir / L"init.txt"), "initialised 1.0\r\n");
    EXPECT_FALSE(keptVersionsLeft(values));
    EXPECT_TRUE(keptFolders().empty());

    leaveCopy(false);
    writeFile(installDir / L"data" / L"notes.txt", "notes written since");
    recoverKeptVersions(values);
    EXPECT_EQ(text(installDir / L"data" / L"notes.txt"), "notes written since");
    EXPECT_TRUE(keptFolders().empty());
}

// Where Wine lets anyone write Program Files, a link of a kept copy's name
// (with a marker and files of the attacker's behind it) is neither put back
// nor removed through.
TEST_F(KeptVersion, ALinkOfAKeptCopysNameLeadsNowhere)
{
    ScratchDir planted;
    writeFile(planted / L"kept", "");
    writeFile(planted / L"files" / L"keptversiontest.exe", "the attacker's program");
    writeFile(planted / L"files" / L"unins000.dat", "whatever");
    const LinuxLink link(programFiles / (product + L".previous-0123456789abcdef0123456789abcdef"), planted.path());
    ASSERT_TRUE(link.made());

    EXPECT_FALSE(keptVersionsLeft(values));
    recoverKeptVersions(values);

    expectVersion1Installed();
    EXPECT_EQ(text(planted / L"files" / L"keptversiontest.exe"), "the attacker's program");
    EXPECT_TRUE(pathExists(planted / L"kept"));
}

}  // namespace
