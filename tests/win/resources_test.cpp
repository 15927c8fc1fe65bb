// setup.exe as built: its manifest, its icon, its version resource (and
// mksetup.exe's) and the kind of image it is, read back from the file; and
// the libraries that it and mksetup.exe import.
// Scopes: machine user
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/handles_win.h"
#include "common/strings_win.h"
#include "programs_win.h"
#include "version_info.h"

namespace {

LibraryHandle loadAsData(const std::filesystem::path& program = builtSetupExe())
{
    return LibraryHandle(LoadLibraryExW(program.c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

std::string_view resourceBytes(HMODULE module, LPCWSTR type, LPCWSTR name)
{
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module, found);
    return {static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found)};
}

TEST(Resources, ManifestAsksForWhatSetupNeeds)
{
    const LibraryHandle setup = loadAsData();
    ASSERT_TRUE(setup) << builtSetupExe();
    const std::string_view manifest = resourceBytes(setup.get(), RT_MANIFEST, MAKEINTRESOURCEW(1));
    ASSERT_FALSE(manifest.empty());

    const char* required[] = {
        R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
        R"(publicKeyToken="6595b64144ccf1df")",
        // requireAdministrator for a machine-wide product, asInvoker (no
        // elevation prompt) for a per-user one.
        "<requestedExecutionLevel level=\"" SETUP_EXPECTED_EXECUTION_LEVEL "\"",
        R"(<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">True/PM</dpiAware>)",
        R"(<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2</dpiAwareness>)",
        R"(<heapType xmlns="http://schemas.microsoft.com/SMI/2020/WindowsSettings">SegmentHeap</heapType>)",
    };
    for (const char* fragment : required) EXPECT_NE(manifest.find(fragment), std::string_view::npos) << fragment;
}

TEST(Resources, IconGroup101HoldsIconsThatExist)
{
    const LibraryHandle setup = loadAsData();
    ASSERT_TRUE(setup);
    const std::string_view group = resourceBytes(setup.get(), RT_GROUP_ICON, MAKEINTRESOURCEW(101));
    // The group directory: reserved, type 1 (icon), count, then 14-byte
    // entries whose last two bytes are the RT_ICON resource number.
    ASSERT_GE(group.size(), 6u);
    WORD header[3];
    memcpy(header, group.data(), sizeof header);
    EXPECT_EQ(header[1], 1);
    ASSERT_GE(header[2], 1);
    ASSERT_EQ(group.size(), 6u + 14u * header[2]);
    for (WORD i = 0; i < header[2]; ++i) {
        WORD iconId;
        memcpy(&iconId, group.data() + 6 + 14 * i + 12, sizeof iconId);
        EXPECT_FALSE(resourceBytes(setup.get(), RT_ICON, MAKEINTRESOURCEW(iconId)).empty()) << "icon " << iconId;
    }
}

// The version block of a file, as the system's version API reads it.
std::vector<BYTE> versionBlock(const std::filesystem::path& file)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    std::vector<BYTE> block(size);
    if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, block.data())) block.clear();
    return block;
}

// One string of the U.S. English, UTF-16 table, as UTF-8.
std::optional<std::string> versionString(std::vector<BYTE>& block, const std::wstring& name)
{
    wchar_t* text = nullptr;
    UINT length = 0;
    const std::wstring query = L"\\StringFileInfo\\040904B0\\" + name;
    if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length)) return std::nullopt;
    return toNarrow(std::wstring(text, length > 0 ? length - 1 : 0));
}

struct VersionCase {
    const char* program;
    std::filesystem::path file;
    std::vector<std::pair<std::wstring, std::string>> strings;
};

std::vector<VersionCase> versionCases()
{
    const std::filesystem::path tree = builtSetupExe().parent_path();
    return {
        {"setup.exe", tree / "setup.exe",
         {{L"ProductName", VERSION_INFO_PRODUCT},
          {L"FileDescription", std::string(VERSION_INFO_PRODUCT) + " Setup"},
          {L"CompanyName", VERSION_INFO_COMPANY},
          {L"LegalCopyright", VERSION_INFO_COPYRIGHT},
          {L"OriginalFilename", "setup.exe"},
          {L"FileVersion", VERSION_INFO_TEXT},
          {L"ProductVersion", VERSION_INFO_TEXT}}},
        {"mksetup.exe", tree / "mksetup.exe",
         {{L"ProductName", "Setup"},
          {L"FileDescription", VERSION_INFO_MKSETUP_DESCRIPTION},
          {L"CompanyName", VERSION_INFO_COMPANY},
          {L"LegalCopyright", VERSION_INFO_COPYRIGHT},
          {L"OriginalFilename", "mksetup.exe"},
          {L"FileVersion", VERSION_INFO_TEXT},
          {L"ProductVersion", VERSION_INFO_TEXT}}},
    };
}

TEST(Resources, VersionResourceNamesProductPublisherAndVersion)
{
    for (VersionCase& program : versionCases()) {
        SCOPED_TRACE(program.program);
        std::vector<BYTE> block = versionBlock(program.file);
        ASSERT_FALSE(block.empty()) << "no version resource in " << program.file;
        for (const auto& [name, expected] : program.strings) {
            EXPECT_EQ(versionString(block, name), std::optional<std::string>(expected)) << toNarrow(name);
        }

        // The numbers Windows compares (e.g. for upgrades) are the same version.
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                    std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                    std::to_string(HIWORD(fixed->dwFileVersionLS));
        EXPECT_EQ(numbers, VERSION_INFO_TEXT);
        EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
        EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    }
}

// The loader marks an image mapped as a resource in the handle's low bits.
const BYTE* imageBase(HMODULE mapped)
{
    return reinterpret_cast<const BYTE*>(reinterpret_cast<ULONG_PTR>(mapped) & ~ULONG_PTR{3});
}

const IMAGE_NT_HEADERS64* ntHeaders(const BYTE* base)
{
    return reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
}

// The names of the DLLs that a mapped image imports.
std::vector<std::string> importedLibraries(HMODULE mapped)
{
    const BYTE* base = imageBase(mapped);
    const IMAGE_DATA_DIRECTORY& imports = ntHeaders(base)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<std::string> names;
    if (imports.VirtualAddress == 0) return names;
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name;
         ++entry)
        names.emplace_back(reinterpret_cast<const char*>(base + entry->Name));
    return names;
}

TEST(Resources, SetupIsAStaticallyLinked64BitWindowsProgram)
{
    const LibraryHandle setup = loadAsData();
    ASSERT_TRUE(setup);
    const IMAGE_NT_HEADERS64* nt = ntHeaders(imageBase(setup.get()));
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);

    // Only the system's own DLLs: the compiler's runtime (libstdc++, libgcc,
    // libwinpthread) is not on a bare Windows.
    const std::vector<std::string> libraries = importedLibraries(setup.get());
    EXPECT_FALSE(libraries.empty());
    for (const std::string& library : libraries) EXPECT_FALSE(library.starts_with("lib")) << library;
}

// The KnownDLLs of Windows 10: the names under
// HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs (without the
// WOW64 and emulation ones), and ntdll.dll, which every process has mapped
// before its imports are resolved. The loader maps these from System32 (their
// sections under \KnownDlls) whatever lies beside a program. Wine 8 has no
// such key, but for these names it loads its own builtins even when a DLL of
// the name lies beside the program.
const std::set<std::string> knownDlls = {
    "advapi32.dll", "clbcatq.dll",  "combase.dll",  "comdlg32.dll", "coml2.dll",    "difxapi.dll",
    "gdi32.dll",    "gdiplus.dll",  "imagehlp.dll", "imm32.dll",    "kernel32.dll", "msctf.dll",
    "msvcrt.dll",   "normaliz.dll", "nsi.dll",      "ntdll.dll",    "ole32.dll",    "oleaut32.dll",
    "psapi.dll",    "rpcrt4.dll",   "sechost.dll",  "setupapi.dll", "shcore.dll",   "shell32.dll",
    "shlwapi.dll",  "user32.dll",   "wldap32.dll",  "ws2_32.dll",
};

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

// A library imported at load time is looked for in the program's
// folder before WinMain can say otherwise, unless it is a KnownDLL. Every
// other system library is delay-imported (cmake/SystemLibraries.cmake) and
// loaded from System32 once the program runs.
TEST(Resources, ProgramsImportOnlyKnownDllsAtLoadTime)
{
    for (const std::filesystem::path& program : {builtSetupExe(), builtMksetupExe()}) {
        SCOPED_TRACE(program.filename().string());
        const LibraryHandle image = loadAsData(program);
        ASSERT_TRUE(image) << program;
        const std::vector<std::string> libraries = importedLibraries(image.get());
        EXPECT_FALSE(libraries.empty());
        for (const std::string& library : libraries)
            EXPECT_TRUE(knownDlls.contains(lowerCase(library))) << library << " is no KnownDLL";
    }
}

}  // namespace
