// setup.exe started under various names beside various configurations: what
// it copies, what it says and how it ends.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/build_info.h"
#include "common/handles_win.h"
#include "programs_win.h"
#include "signed/signed_file.h"
#include "signed_fixtures.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace {

constexpr DWORD failureExitCode = 0xFFFFFFFF;

const BoxSeen invalidSignatureBox{L"Invalid data signature",
                                  L"Setup cannot continue. Please re-download and try again."};
const BoxSeen uninstallErrorBox{L"Error", L"Error uninstalling."};
const BoxSeen invalidConfigurationBox{L"Error", L"Setup cannot continue: the product configuration is invalid."};
const BoxSeen noWorkFolderBox{
    L"Error", L"Setup cannot continue: it cannot create its private work folder in the Windows temporary folder."};

BoxSeen downloadFailureBox()
{
    const std::string host = defaultServerHost;
    return {L"Error", L"Download failed!\nPlease try later, or visit " + std::wstring(host.begin(), host.end()) +
                          L" to contact support."};
}

const nlohmann::json vexo = {
    {"prod", "Vexo"}, {"ver", "1.0.0"}, {"eula", "Terms"}, {"init", {"echo init"}}, {"desk", false}};

Bytes payloadOf(const nlohmann::json& document)
{
    return nlohmann::json::to_bson(document);
}

Bytes signedConfig(const nlohmann::json& document)
{
    return signedWith(payloadOf(document), configurationContext);
}

fs::path temporaryFolder()
{
    wchar_t buffer[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, buffer);
    return buffer;
}

fs::path programFilesFolder()
{
    wchar_t buffer[MAX_PATH] = {};
    GetEnvironmentVariableW(L"ProgramFiles", buffer, MAX_PATH);
    return buffer;
}

fs::path systemTemporaryFolder()
{
    wchar_t buffer[MAX_PATH] = {};
    GetSystemWindowsDirectoryW(buffer, MAX_PATH);
    return fs::path(buffer) / "Temp";
}

// Setup's private work folders in the Windows temporary folder.
std::set<fs::path> workFolders()
{
    std::set<fs::path> found;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(systemTemporaryFolder(), missing)) {
        const std::wstring name = entry.path().filename().wstring();
        if (name.starts_with(L"setup-") || name.starts_with(L"unins000-")) found.insert(entry.path());
    }
    return found;
}

// A scratch folder holding a copy of setup.exe under a given name. Each run
// is checked to leave no work folder behind, neither its own private one nor
// the one the user's temporary folder held in earlier versions.
class ScratchSetup {
public:
    explicit ScratchSetup(const std::wstring& exeName)
        : exe_(dir_ / exeName), oldWorkDir_(temporaryFolder() / fs::path(exeName).stem())
    {
        fs::copy_file(builtSetupExe(), exe_);
    }

    void put(const std::string& name, const Bytes& bytes) const { writeAll(dir_ / name, bytes); }
    Bytes read(const std::string& name) const { return readAll(dir_ / name); }

    ProgramRun run(const std::wstring& arguments) const
    {
        const std::set<fs::path> before = workFolders();
        ProgramRun run = runProgram(exe_, arguments);
        EXPECT_TRUE(run.started) << "cannot start " << exe_;
        EXPECT_TRUE(run.finished) << "did not end in time";
        // An uninstaller's folder goes with its script, a moment later.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (workFolders() != before && std::chrono::steady_clock::now() < deadline) Sleep(100);
        EXPECT_EQ(workFolders(), before) << "a work folder was left behind";
        EXPECT_FALSE(fs::exists(oldWorkDir_)) << "the user's temporary folder was written";
        return run;
    }

private:
    TempDir dir_;
    fs::path exe_;
    fs::path oldWorkDir_;
};

std::vector<BoxSeen> noBoxes()
{
    return {};
}

TEST(Startup, ReadsTheConfigurationBesideItAndLeavesItAsItWas)
{
    struct Case {
        const char* name;
        std::wstring exeName;
        nlohmann::json document;
    };
    const Case cases[] = {
        {"installer", L"setup.exe", vexo},
        {"other executable name works in its own folder", L"setup.beta.exe", vexo},
        {"configured name is not the built-in one", L"setup.exe",
         {{"prod", "\xD0\x94\xD1\x80\xD1\x83\xD0\xB3\xD0\xBE\xD0\xB9 \xE8\xA3\xBD\xE5\x93\x81"}}},
        // In uninstall mode, with no unins000.dat, it would say "Error uninstalling.".
        {"Unins000.exe runs in install mode", L"Unins000.exe", vexo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchSetup setup(c.exeName);
        const Bytes signedFile = signedConfig(c.document);
        setup.put("Vexo-setup.dat", signedFile);

        // The install flow follows the start-up: silently, with no package
        // beside it and no server listening, it ends as a failed download.
        const ProgramRun run = setup.run(L"/VERYSILENT /URL:http://127.0.0.1:1");
        EXPECT_EQ(run.exitCode, static_cast<DWORD>(-1));
        EXPECT_EQ(run.boxes, noBoxes());
        EXPECT_EQ(setup.read("Vexo-setup.dat"), signedFile);
    }
}

TEST(Startup, StopsOnAConfigurationThatDoesNotVerify)
{
    const Bytes good = signedConfig(vexo);
    const auto changed = [&](std::size_t offset) {
        Bytes bytes = good;
        bytes[offset] ^= 0x01;
        return bytes;
    };
    struct Case {
        const char* name;
        Bytes file;
        std::wstring arguments;
        bool boxShown;
    };
    const Case cases[] = {
        {"payload byte changed", changed(10), L"", true},
        {"signature byte changed, silent", changed(good.size() - 1), L"/VERYSILENT", false},
        {"silent in lower case", changed(10), L"/verysilent", false},
        {"silent in mixed case, among other tokens", changed(10), L"/URL:x.test /VerySilent", false},
        {"a longer token is not silent", changed(10), L"/VERYSILENT2", true},
        {"shorter than a signature", Bytes(good.begin(), good.begin() + 63), L"", true},
        {"signed as a package", signedWith(payloadOf(vexo), packageContext), L"", true},
        {"one byte appended", [&] { Bytes b = good; b.push_back(0); return b; }(), L"/VERYSILENT", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchSetup setup(L"setup.exe");
        setup.put("Vexo-setup.dat", c.file);

        const ProgramRun run = setup.run(c.arguments);
        EXPECT_EQ(run.exitCode, failureExitCode);
        EXPECT_EQ(run.boxes, c.boxShown ? std::vector{invalidSignatureBox} : noBoxes());
        EXPECT_EQ(setup.read("Vexo-setup.dat"), c.file);
    }
}

TEST(Startup, UninstallerReadsItsOwnDataFile)
{
    ScratchSetup setup(L"unins000.exe");
    // A product of its own, so that no installation of the machine is touched.
    const nlohmann::json installed = {{"prod", "Vexo Startup Test"}, {"post", {"echo bye"}}};
    const Bytes dataFile = signedConfig(installed);
    setup.put("unins000.dat", dataFile);
    // The installer's file lies there too and does not verify: it must not be read.
    setup.put("Vexo-setup.dat", Bytes(100, 0x42));

    const ProgramRun run = setup.run(L"/VERYSILENT");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.boxes, noBoxes());
    EXPECT_EQ(setup.read("unins000.dat"), dataFile);
}

// Nothing is removed, so the run is no success: -1, with a box only when
// someone is there to read it.
TEST(Startup, UninstallerWithoutItsDataFileFails)
{
    struct Case {
        std::wstring arguments;
        std::vector<BoxSeen> boxes;
    };
    const Case cases[] = {{L"", {uninstallErrorBox}}, {L"/VERYSILENT", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.arguments.begin(), c.arguments.end()));
        ScratchSetup setup(L"unins000.exe");
        // The installer's configuration is no substitute for the uninstaller's.
        setup.put("Vexo-setup.dat", signedConfig(vexo));

        const ProgramRun run = setup.run(c.arguments);
        EXPECT_EQ(run.exitCode, failureExitCode);
        EXPECT_EQ(run.boxes, c.boxes);
    }
}

TEST(Startup, InstallerWithoutConfigurationEndsAsAFailedDownload)
{
    struct Case {
        std::wstring arguments;
        std::vector<BoxSeen> boxes;
    };
    const Case cases[] = {{L"", {downloadFailureBox()}}, {L"/VERYSILENT", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.arguments.begin(), c.arguments.end()));
        ScratchSetup setup(L"setup.exe");
        // Only the uninstaller's file: the installer does not read it.
        setup.put("unins000.dat", signedConfig(vexo));

        const ProgramRun run = setup.run(c.arguments);
        EXPECT_EQ(run.exitCode, failureExitCode);
        EXPECT_EQ(run.boxes, c.boxes);
    }
}

TEST(Startup, RefusesAProductNameThatIsNoFolderName)
{
    struct Case {
        const char* name;
        Bytes payload;
        std::wstring arguments;
        bool boxShown;
    };
    const Case cases[] = {
        {"no name", payloadOf({{"ver", "1.0"}}), L"", true},
        {"empty name, silent", payloadOf({{"prod", ""}}), L"/VERYSILENT", false},
        {"parent folder", payloadOf({{"prod", ".."}}), L"", true},
        {"a path", payloadOf({{"prod", "Vexo\\..\\.."}}), L"", true},
        {"trailing full stop", payloadOf({{"prod", "Vexo."}}), L"", true},
        {"name of another type", payloadOf({{"prod", 42}}), L"", true},
        {"payload is no document", bytesOf("signed, but not BSON"), L"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchSetup setup(L"setup.exe");
        setup.put("Vexo-setup.dat", signedWith(c.payload, configurationContext));

        const ProgramRun run = setup.run(c.arguments);
        EXPECT_EQ(run.exitCode, failureExitCode);
        EXPECT_EQ(run.boxes, c.boxShown ? std::vector{invalidConfigurationBox} : noBoxes());
    }
}

// Takes the Windows temporary folder away for as long as it lives (Wine lets
// any process rename it), and puts it back under the name it had on disk,
// letter case included: Linux programs look for it by that name.
class WindowsTemporaryFolderAway {
public:
    WindowsTemporaryFolderAway()
    {
        WIN32_FIND_DATAW found{};
        const FindHandle search(FindFirstFileW(systemTemporaryFolder().c_str(), &found));
        if (!search) return;
        original_ = systemTemporaryFolder().parent_path() / found.cFileName;
        moved_ = original_.wstring() + L".away";
        away_ = MoveFileW(original_.c_str(), moved_.c_str()) != FALSE;
    }
    ~WindowsTemporaryFolderAway()
    {
        if (away_) MoveFileW(moved_.c_str(), original_.c_str());
    }
    WindowsTemporaryFolderAway(const WindowsTemporaryFolderAway&) = delete;
    WindowsTemporaryFolderAway& operator=(const WindowsTemporaryFolderAway&) = delete;
    bool away() const { return away_; }

private:
    fs::path original_;
    fs::path moved_;
    bool away_ = false;
};

TEST(Startup, WithoutAPrivateWorkFolderStopsBeforeTouchingAnything)
{
    struct Case {
        const char* name;
        std::wstring exeName;
        std::string dataFile;
        std::wstring arguments;
        std::vector<BoxSeen> boxes;
    };
    const Case cases[] = {
        {"installer", L"setup.exe", "Vexo-setup.dat", L"", {noWorkFolderBox}},
        {"installer, silent", L"setup.exe", "Vexo-setup.dat", L"/VERYSILENT", {}},
        {"uninstaller", L"unins000.exe", "unins000.dat", L"", {noWorkFolderBox}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchSetup setup(c.exeName);
        const Bytes signedFile = signedConfig({{"prod", "Vexo No Work Folder"}, {"post", {"echo bye> post.txt"}}});
        setup.put(c.dataFile, signedFile);
        const WindowsTemporaryFolderAway away;
        ASSERT_TRUE(away.away());

        const ProgramRun run = setup.run(c.arguments);
        EXPECT_EQ(run.exitCode, failureExitCode);
        EXPECT_EQ(run.boxes, c.boxes);
        EXPECT_EQ(setup.read(c.dataFile), signedFile);
        EXPECT_FALSE(fs::exists(programFilesFolder() / "Vexo No Work Folder"));
    }
}

}  // namespace
