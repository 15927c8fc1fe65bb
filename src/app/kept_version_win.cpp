#include "app/kept_version_win.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "app/install_layout.h"
#include "app/message_pump_win.h"
#include "app/product_links_win.h"
#include "app/setup_state.h"
#include "common/byte_source.h"
#include "common/file_attributes_win.h"
#include "common/handles_win.h"
#include "common/path_text.h"
#include "common/strings_win.h"
#include "signed/publisher_key.h"
#include "signed/setup_config.h"
#include "signed/signed_file.h"
#include "system/files_win.h"
#include "system/folder_snapshot_win.h"
#include "system/kept_files_win.h"
#include "system/private_folder_win.h"
#include "system/processes_win.h"
#include "system/registry_values.h"
#include "system/removal_win.h"
#include "system/shortcuts_win.h"
#include "system/uninstall_entry_win.h"
#include "system/uninstall_text.h"
#include "system/work_folder_names.h"

namespace {

constexpr const wchar_t* filesName = L"files";
constexpr const wchar_t* entryName = L"entry";
constexpr const wchar_t* markerName = L"kept";

// This run's kept copy; read by the package's download, which takes the
// files that did not change from it.
struct KeptState {
    std::mutex mutex;
    std::wstring folder;  // with a trailing backslash; empty when nothing is kept
};

KeptState& keptState()
{
    static KeptState state;
    return state;
}

void setKeptFolder(const std::wstring& folder)
{
    const std::lock_guard lock(keptState().mutex);
    keptState().folder = folder;
}

std::wstring keptPrefix(const std::wstring& productName)
{
    return productName + L".previous-";
}

// Where the installation folder is, and so on its volume: Program Files,
// where administrators alone may make anything; for a per-user product the
// user's programs folder, which only that user may write.
std::wstring parentFolder(const std::wstring& installDir)
{
    const std::wstring folder = withoutTrailingBackslash(installDir);
    const std::size_t separator = folder.find_last_of(L'\\');
    return separator == std::wstring::npos ? std::wstring() : folder.substr(0, separator);
}

std::wstring joined(const std::wstring& folder, const std::wstring& relative)
{
    return relative.empty() ? folder : folder + L"\\" + relative;
}

std::optional<std::vector<std::uint8_t>> fileBytes(const std::wstring& path)
{
    try {
        return readWholeSource(fileSource(path));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The configuration an uninstaller's data file holds, when the publisher
// signed it: what that version's installation did, to be done again.
std::optional<ConfigValues> verifiedConfiguration(const std::wstring& dataPath)
{
    std::optional<std::vector<std::uint8_t>> bytes = fileBytes(dataPath);
    if (!bytes || bytes->size() < signatureSize) return std::nullopt;
    const std::size_t payloadSize = bytes->size() - signatureSize;
    const std::vector<std::uint8_t> payload(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(payloadSize));
    try {
        if (!verifySignedSource(bytes->data() + payloadSize, memorySource(payload), configurationContext,
                                publisherPublicKey.data()))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    SetupConfig config;
    config.loadFromBytes(payload);
    return readConfigValues(config);
}

// The marker first: from then on the copy is one to throw away, whatever
// becomes of the rest of it.
void removeKeptFolder(const std::wstring& folder)
{
    deleteFileEntry(folder + markerName);
    deleteDirectoryTree(withoutTrailingBackslash(folder));
}

// The tree of the installation folder, folders made and files linked in the
// order listed (each folder before what it holds). Links inside the
// installation are not entered, nor kept.
bool keepTree(const std::wstring& installDir, const std::wstring& files)
{
    for (const FolderEntry& entry : listFolder(installDir)) {
        const std::wstring target = joined(files, entry.path);
        if (entry.type == EntryType::directory) {
            if (!CreateDirectoryW(target.c_str(), nullptr)) return false;
        } else if (entry.type == EntryType::file) {
            if (!keepFile(joined(withoutTrailingBackslash(installDir), entry.path), target)) return false;
        }
    }
    return true;
}

bool keepEntry(const std::wstring& folder, const std::wstring& productName)
{
    const std::optional<std::vector<RegistryValue>> values = readUninstallEntryValues(productName);
    if (!values) return true;
    const std::vector<std::uint8_t> bytes = encodeRegistryValues(*values);
    return writeNewFile(folder + entryName, memorySource(bytes));
}

// Everything in the installation folder that is not a file of the kept
// copy under its own name goes, deepest first; what cannot go stays.
void clearInstallationFolder(const std::wstring& installDir, const std::wstring& files)
{
    const std::wstring root = withoutTrailingBackslash(installDir);
    const std::vector<FolderEntry> entries = listFolder(installDir);
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (entry->path.empty()) continue;
        const std::wstring path = joined(root, entry->path);
        // A kept file linked back under its own name is the kept copy itself.
        if (entry->type == EntryType::file && isSameFile(path, joined(files, entry->path))) continue;
        removeFolderEntry(path, entry->type);
    }
}

// Folders are made anew, so they take the rights of Program Files as an
// installation's do; files are the kept ones themselves, linked back.
void putBackTree(const std::wstring& installDir, const std::wstring& files)
{
    const std::wstring root = withoutTrailingBackslash(installDir);
    for (const FolderEntry& entry : listFolder(files)) {
        const std::wstring target = joined(root, entry.path);
        if (entry.type == EntryType::directory) {
            CreateDirectoryW(target.c_str(), nullptr);
        } else if (entry.type == EntryType::file && !isSameFile(target, joined(files, entry.path))) {
            const std::wstring kept = joined(files, entry.path);
            // A file held open by another program cannot be replaced, only
            // written over, and only when the holder lets others write.
            if (deleteFileEntry(target) || !fileExists(target))
                keepFile(kept, target);
            else
                CopyFileW(kept.c_str(), target.c_str(), FALSE);
        }
    }
}

// The entry as it was; when there was none, as an installation writes it.
void putBackEntry(const std::wstring& folder, const StartupValues& values, const std::optional<ConfigValues>& config)
{
    const std::wstring productName = toWide(config ? config->productName : setupState.productName);
    if (const std::optional<std::vector<std::uint8_t>> bytes = fileBytes(folder + entryName)) {
        if (const auto entry = decodeRegistryValues(*bytes)) {
            writeUninstallEntryValues(productName, *entry);
            return;
        }
    }
    removeUninstallEntry(productName);
    if (!config) return;
    const std::wstring uninstallerPath = values.installDir + L"unins000.exe";
    UninstallEntryAdditions additions;
    additions.quietUninstallString = quietUninstallString(uninstallerPath);
    additions.installLocation = values.installDir;
    writeUninstallEntry(productName, uninstallerPath, L"", toWide(config->version), toWide(config->websiteUrl),
                        toWide(productExecutablePath(values.installDirUtf8, config->productName)), additions);
}

// The links of the kept version, and none of the failed one's: a desktop
// link that only the new configuration asked for goes.
void putBackLinks(const StartupValues& values, const ConfigValues& config)
{
    const std::wstring productName = toWide(config.productName);
    if (!config.desktopShortcut && setupState.desktopShortcut) deleteDesktopShortcut(productName);
    removeStartMenuFolder(productName);
    createProductLinks(productName, toWide(config.websiteUrl), config.desktopShortcut,
                       toWide(productExecutablePath(values.installDirUtf8, config.productName)), values.installDir);
}

void putBackFrom(const std::wstring& folder, const StartupValues& values)
{
    const std::wstring files = folder + filesName;
    // Without its files (a copy that is not whole cannot be put back) the
    // installation folder is left as it is.
    if (!directoryExists(files)) {
        removeKeptFolder(folder);
        return;
    }
    // A program of the failed version still running would hold its files.
    terminateProcessesInDirectory(values.installDirUtf8);
    clearInstallationFolder(values.installDir, files);
    putBackTree(values.installDir, files);
    // The kept data file is the one the previous run verified, kept where
    // only administrators write; checked again all the same, since its
    // commands run now.
    const std::optional<ConfigValues> config = verifiedConfiguration(files + L"\\unins000.dat");
    if (config) {
        runCommands(config->initCommands, values.installDirUtf8, waitWithMessages);
        putBackLinks(values, *config);
    }
    putBackEntry(folder, values, config);
    removeKeptFolder(folder);
}

// The kept copies beside the installation folder, each with a trailing
// backslash.
std::vector<std::wstring> keptFoldersLeft(const std::wstring& installDir)
{
    const std::wstring parent = parentFolder(installDir);
    const std::wstring prefix = keptPrefix(toWide(setupState.productName));
    std::vector<std::wstring> folders;
    if (parent.empty()) return folders;
    WIN32_FIND_DATAW entry;
    const FindHandle search(FindFirstFileW((parent + L"\\*").c_str(), &entry));
    if (!search) return folders;
    do {
        // A link is no kept copy, whatever its name: nothing is read from
        // or deleted behind one.
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && isUnpredictableName(entry.cFileName, prefix))
            folders.push_back(parent + L"\\" + entry.cFileName + L"\\");
    } while (FindNextFileW(search.get(), &entry));
    return folders;
}

}  // namespace

KeepOutcome keepPreviousVersion(const StartupValues& values)
{
    const std::wstring uninstallerPath = values.installDir + L"unins000.exe";
    const std::wstring dataPath = values.installDir + L"unins000.dat";
    // Without them no uninstaller removes anything, and nothing of an
    // installation could be made again.
    if (!fileExists(uninstallerPath) || !verifiedConfiguration(dataPath)) return KeepOutcome::nothingToKeep;
    const std::wstring productName = toWide(setupState.productName);
    const std::wstring folder = createPrivateFolder(parentFolder(values.installDir),
                                                    [&productName] { return unpredictableName(keptPrefix(productName)); });
    if (folder.empty()) return KeepOutcome::failed;
    const std::wstring files = folder + filesName;
    if (!keepTree(values.installDir, files) || !keepEntry(folder, productName) ||
        !writeNewFile(folder + markerName, std::string_view())) {
        removeKeptFolder(folder);
        return KeepOutcome::failed;
    }
    setKeptFolder(folder);
    return KeepOutcome::kept;
}

bool previousVersionKept()
{
    return !keptVersionFolder().empty();
}

std::wstring keptVersionFolder()
{
    const std::lock_guard lock(keptState().mutex);
    return keptState().folder.empty() ? std::wstring() : keptState().folder + filesName + L"\\";
}

std::wstring keptFilePath(const std::wstring& relativePath)
{
    const std::wstring folder = keptVersionFolder();
    if (folder.empty() || relativePath.empty()) return {};
    const std::wstring path = folder + relativePath;
    return fileExists(path) ? path : std::wstring();
}

bool previousFilesReleased(const StartupValues& values)
{
    const std::wstring files = keptVersionFolder();
    if (files.empty()) return true;
    const std::wstring root = withoutTrailingBackslash(values.installDir);
    bool released = true;
    for (const FolderEntry& entry : listFolder(values.installDir)) {
        if (entry.type != EntryType::file) continue;
        const std::wstring path = joined(root, entry.path);
        // Gone meanwhile (the removal script may still be at work) is as good.
        if (isSameFile(path, files + entry.path) && !deleteFileEntry(path) && fileExists(path)) released = false;
    }
    return released;
}

void putBackPreviousVersion(const StartupValues& values)
{
    std::wstring folder;
    {
        const std::lock_guard lock(keptState().mutex);
        folder.swap(keptState().folder);
    }
    if (!folder.empty()) putBackFrom(folder, values);
}

void discardKeptVersion()
{
    std::wstring folder;
    {
        const std::lock_guard lock(keptState().mutex);
        folder.swap(keptState().folder);
    }
    if (!folder.empty()) removeKeptFolder(folder);
}

bool keptVersionsLeft(const StartupValues& values)
{
    return !keptFoldersLeft(values.installDir).empty();
}

void recoverKeptVersions(const StartupValues& values)
{
    for (const std::wstring& folder : keptFoldersLeft(values.installDir)) {
        if (fileExists(folder + markerName))
            putBackFrom(folder, values);
        else
            removeKeptFolder(folder);
    }
}
