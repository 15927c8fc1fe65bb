#include "app/install_flow_win.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <future>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/differential_download_win.h"
#include "app/download_failure_win.h"
#include "app/exit_codes.h"
#include "app/exit_setup_win.h"
#include "app/extraction_job.h"
#include "app/failure_messages_win.h"
#include "app/install_layout.h"
#include "app/install_pauses.h"
#include "app/kept_version_win.h"
#include "app/message_pump_win.h"
#include "app/metric_events.h"
#include "app/package_index_fetch_win.h"
#include "app/previous_version_win.h"
#include "app/product_links_win.h"
#include "app/run_files_win.h"
#include "app/setup_state.h"
#include "app/work_copies_win.h"
#include "bundle/unpacked_size.h"
#include "common/disk_space.h"
#include "common/disk_space_win.h"
#include "common/file_source_win.h"
#include "common/handles_win.h"
#include "common/strings_win.h"
#include "net/download_with_progress_win.h"
#include "system/files_win.h"
#include "system/folder_snapshot_win.h"
#include "system/processes_win.h"
#include "system/shortcuts_win.h"
#include "system/uninstall_entry_win.h"
#include "system/uninstall_text.h"
#include "telemetry/metric_sender_win.h"
#include "ui/eula_window_win.h"
#include "ui/progress_window_win.h"
#include "app/installed_language_win.h"
#include "text/display_language.h"
#include "ui/message_box_win.h"

namespace {

using namespace std::chrono_literals;

// The flow's progress windows live outside its steps, so that the error
// handler can show its box in front of them before they go.
struct InstallWindows {
    std::optional<ProgressWindow> preparation;
    std::optional<ProgressWindow> install;
};

void showProgressWindow(ProgressWindow& window, int showCommand)
{
    ShowWindow(window.hwnd(), setupState.verySilent ? SW_HIDE : showCommand);
    UpdateWindow(window.hwnd());
}

bool userConfirmsLeaving()
{
    return showMessageBox(nullptr, texts().exitSetupQuestion, texts().exitSetupCaption,
                          MB_YESNO | MB_ICONQUESTION | MB_TOPMOST | MB_SETFOREGROUND) == IDYES;
}

// Shows the licence until the user accepts it. Leaving Setup from the window
// ends the process right there, once event 6 has been posted.
bool licenceAccepted()
{
    if (setupState.verySilent) return true;

    const std::wstring title = toWide(formatText(
        texts().licenseWindowTitle, {{"product", setupState.productName}, {"version", setupState.version}}));
    bool accepted = false;
    EulaWindow eula(setupState.licenseText, title, {}, {});
    eula.onAccept = [&] {
        accepted = true;
        DestroyWindow(eula.hwnd());
    };
    eula.onCancel = [&] {
        if (!userConfirmsLeaving()) return;
        DestroyWindow(eula.hwnd());
        sendMetricEvent(eventSetupLeft, false);
        exitSetup(exitCodeCancelled);
    };
    ShowWindow(eula.hwnd(), SW_SHOW);
    UpdateWindow(eula.hwnd());

    MSG message;
    while (!accepted && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // The closed window leaves a quit message behind, which would end the
    // next message box at once: a package beside Setup reaches the signature
    // check with no other message loop in between.
    pumpPendingMessages();
    return accepted;
}

// The package as this run obtained it: whole, to be checked by its
// signature, or (an upgrade with a signed index) only its changed entries,
// checked against the index already.
struct ObtainedPackage {
    HANDLE whole = nullptr;
    std::optional<ChangedEntries> changed;
    std::optional<PackageIndex> index;  // when the server published a valid one
};

// The package downloaded into its work copy, every byte shown to the
// signature check; bounded by the signed length when an index came with it.
// Null when the download failed (event 4 reported).
HANDLE downloadWholePackage(const StartupPaths& paths, StreamedCheck& check, const std::optional<PackageIndex>& index)
{
    check = startStreamedCheck(packageContext);  // whatever an earlier try showed it
    FileHandle file = createWorkCopy(paths.packageWorkPath);
    auto seeWritten = [&](std::uint64_t offset, std::span<const std::uint8_t> bytes) {
        feedStreamedCheckAt(check, offset, bytes);
    };
    // The signed index says how long the package is: a server that sends a
    // body without end stops there, not when the disk reaches its reserve.
    // A server that announces another length has another package than the
    // index (one left from another version): it comes as it always did.
    DownloadBound bound;
    if (index) bound = {index->packageLength, index->packageLength};
    const bool downloaded =
        file && downloadFileWithProgress(toNarrow(paths.packageWorkPath), file.get(), setupState.packageUrl,
                                         std::string(texts().downloadingSetupFiles), bound, seeWritten);
    // Also takes the quit message of the closed download window.
    pumpPendingMessages();
    if (!downloaded) {
        file.reset();  // closing deletes the partial copy, and the work folder can go too
        sendMetricEvent(eventDownloadFailed, true);
        return nullptr;
    }
    return holdUntilExit(std::move(file));
}

// The package beside the executable is used when there is one; otherwise it
// is downloaded: only its changed entries when an upgrade can take the rest
// from the installed version, else whole. Whatever is used is written once,
// through a handle held until Setup ends.
ObtainedPackage obtainPackage(const StartupValues& values, StreamedCheck& check)
{
    const StartupPaths& paths = values.paths;
    if (FileHandle copy = copyToWorkCopy(paths.packageSourcePath, paths.packageWorkPath, &check)) {
        sendMetricEvent(eventPackageCopied, true);
        return {holdUntilExit(std::move(copy)), std::nullopt, std::nullopt};
    }
    sendMetricEvent(eventPackageDownloadStarts, true);
    const std::optional<PackageIndex> index = fetchPackageIndex(paths.packageIndexWorkPath);
    if (index) {
        if (std::optional<ChangedEntries> changed = downloadChangedEntries(values, *index))
            return {nullptr, std::move(changed), index};
    }
    const HANDLE whole = downloadWholePackage(paths, check, index);
    if (!whole) exitOnDownloadFailure();
    return {whole, std::nullopt, index};
}

void reportUnpackingFailure(const std::wstring& errorMessage, ProgressWindow& window)
{
    sendMetricEvent(eventUnpackingFailed, true);
    if (!setupState.verySilent)
        showMessageBox(window.hwnd(), formatText(texts().extractionFailed, {{"error", toNarrow(errorMessage)}}),
                       texts().errorCaption, MB_ICONERROR);
}

// A failure once the previous version has been kept aside: it is put back
// before the user hears of the failure, and the message says so.
void putBackAndReport(const StartupValues& values, const std::wstring& failure, ProgressWindow& window)
{
    window.setText(toWide(texts().restoringPreviousVersion));
    putBackPreviousVersion(values);
    reportUnpackingFailure(withPreviousVersionKept(failure), window);
}

// Runs `work` on a thread of its own while this one keeps its windows
// alive; returns what it returns, or throws what it throws.
template <typename Work>
auto runWhilePumping(Work work)
{
    auto result = std::async(std::launch::async, std::move(work));
    pumpMessagesWhile([&] { return result.wait_for(0s) != std::future_status::ready; });
    return result.get();
}

// Checked before anything of a previous version goes: the package must read
// as a bundle, and what it unpacks to must fit on the installation folder's
// volume. Otherwise the run ends here, event 3 reported and the user told,
// with the previous version still in place. A volume whose space the system
// cannot tell is not held against the package.
bool packageFits(const StartupValues& values, const ObtainedPackage& package, ProgressWindow& window)
{
    std::uint64_t unpackedSize = 0;
    try {
        if (package.changed)
            unpackedSize = indexedUnpackedSize(package.changed->index);
        else
            unpackedSize = runWhilePumping([whole = package.whole] { return declaredUnpackedSize(heldFileSource(whole)); });
    } catch (const std::exception& error) {
        reportUnpackingFailure(toWide(error.what()), window);
        return false;
    }
    const std::uint64_t needed = spaceNeededToUnpack(unpackedSize);
    const std::optional<VolumeSpace> volume = volumeSpaceOfNearestFolder(values.installDir);
    if (!volume || needed <= volume->freeBytes) return true;
    sendMetricEvent(eventUnpackingFailed, true);
    showErrorMessage(toWide(diskSpaceMessage(needed, volume->drive, volume->freeBytes)));
    return false;
}

// False when the run must end (the user has been told).
bool prepareInstallation(const StartupValues& values, const ObtainedPackage& package, InstallWindows& windows)
{
    pumpPendingMessages();
    ProgressWindow& window = windows.preparation.emplace(toWide(texts().setupCaption), true);
    window.setText(toWide(texts().preparingToInstall));
    showProgressWindow(window, values.showCommand);
    if (!packageFits(values, package, window)) return false;
    if (!removePreviousVersion(values, window)) {
        reportUnpackingFailure(withPreviousVersionKept(previousVersionNotKeptAsideText()), window);
        return false;
    }
    // A file of the previous version that its removal left (one held open
    // by another program) is the kept file itself: writing the new version
    // over it would change the copy that is to be put back.
    if (!previousFilesReleased(values)) {
        putBackAndReport(values, previousFileInUseText(), window);
        return false;
    }
    pauseWithMessages(pauseAfterPreparation);
    windows.preparation.reset();
    return true;
}

// Unpacks on a worker while this thread keeps the window responsive: the
// worker's progress reports wait until this thread has handled them, and it
// handles each as it comes. The wait ends only when the worker has ended,
// whatever became of the window, so success is never reported for files
// still being written, nor are files taken back while they are. A failed
// unpacking leaves the folder as it was before: whatever this run added to
// it is removed, whatever was there stays. The package is read through the
// handle its check went through; changed entries come from their pieces and
// the kept previous version, and a doubt about either (`doubted`) leaves the
// folder as a failure does. Returns the failure's text, or nothing when
// every file is in place.
std::optional<std::string> unpackPackage(const StartupValues& values, const ObtainedPackage& package,
                                         ProgressWindow& window, bool& doubted)
{
    const std::vector<FolderEntry> before = listFolder(values.installDir);
    const KernelHandle finished(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!finished) throw std::runtime_error(std::string(texts().cannotStartInstallation));
    ExtractionJob job;
    job.destination = values.installDir;
    if (package.whole) job.bundle = heldFileSource(package.whole);
    job.progress = installWindowProgress({[&window](const std::wstring& text) { window.setText(text); },
                                          [&window](int percent) { window.setProgress(percent); }});
    doubted = false;
    const BundleExtractor fromPieces = [&package, &doubted](const std::filesystem::path& destination,
                                                            const ByteSource&, ExtractionProgress progress) {
        try {
            unpackChangedEntries(destination, *package.changed, std::move(progress));
        } catch (const DifferentialDoubt&) {
            doubted = true;
            throw;
        }
    };
    std::thread worker([&job, &finished, &package, &fromPieces] {
        if (package.changed)
            runExtractionJob(job, fromPieces);
        else
            runExtractionJob(job);
        SetEvent(finished.get());
    });
    waitWithMessages(finished.get());
    // Extraction returns only once every thread of its own has stopped:
    // joined, nothing writes any more.
    worker.join();
    if (job.done) return std::nullopt;
    removeEntriesAddedSince(values.installDir, before);
    return job.errorMessage;
}

void createShortcuts(const StartupValues& values, const std::wstring& exePath)
{
    createProductLinks(toWide(setupState.productName), toWide(setupState.websiteUrl), setupState.desktopShortcut,
                       exePath, values.installDir);
}

// unins000.dat is the signed configuration again: the verified payload with
// its signature put back, so the uninstaller checks it like the installer did.
// Written from the bytes that were checked, never from a file that could have
// changed since.
bool writeUninstallerData(const StartupValues& values, const std::wstring& dataPath)
{
    DeleteFileW(dataPath.c_str());
    std::vector<std::uint8_t> signedFile = values.configPayload;
    signedFile.insert(signedFile.end(), values.configSignature.begin(), values.configSignature.end());
    return writeNewFile(dataPath, memorySource(signedFile));
}

// The uninstaller is this very program, copied from the file Setup has held
// since it started: whatever was put at setup.exe's path meanwhile is not it.
bool writeUninstallerProgram(HANDLE executable, const std::wstring& uninstallerPath)
{
    return executable && writeNewFile(uninstallerPath, heldFileSource(executable));
}

bool removeEarlierFile(const std::wstring& path)
{
    return DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

// The data file first, then the program, then the uninstall entry: at
// whatever moment the run is ended, an uninstaller in the folder has its
// data beside it, and an entry in the list of programs has a whole
// uninstaller behind it. Without its own program in place (an earlier one
// may be locked) the product gets neither the data file nor the entry: they
// would belong to an uninstaller of another version. True when all three
// are in place.
bool installUninstaller(const StartupValues& values, const std::wstring& exePath, std::uint64_t unpackedBytes)
{
    const std::wstring uninstallerPath = toWide(values.installDirUtf8 + "unins000.exe");
    const std::wstring dataPath = values.installDir + L"unins000.dat";
    if (!removeEarlierFile(uninstallerPath)) return false;
    if (!writeUninstallerData(values, dataPath)) return false;
    // The uninstaller speaks the language of the installation.
    writeInstalledLanguage(values.installDir, std::string(languageTag(displayLanguage())));
    if (!writeUninstallerProgram(values.executable, uninstallerPath)) {
        DeleteFileW(dataPath.c_str());
        return false;
    }

    UninstallEntryAdditions additions;
    additions.quietUninstallString = quietUninstallString(uninstallerPath);
    additions.installLocation = values.installDir;
    additions.estimatedSizeKiB = estimatedSizeKiB(unpackedBytes);
    return writeUninstallEntry(toWide(setupState.productName), uninstallString(uninstallerPath), L"",
                               toWide(setupState.version), toWide(setupState.websiteUrl), exePath, additions);
}

// False when the new version could not be made whole and the previous one
// has been put back in its place (the user has been told). Without a kept
// version, a missing uninstaller leaves the product unregistered, as it
// always has: there is nothing to go back to.
bool finishInstallation(const StartupValues& values, ProgressWindow& window, std::uint64_t unpackedBytes)
{
    pumpPendingMessages();
    window.setText(toWide(texts().initializingProduct));
    runCommands(setupState.initCommands, values.installDirUtf8, waitWithMessages);
    const std::string exePath = productExecutablePath(values.installDirUtf8, setupState.productName);
    createShortcuts(values, toWide(exePath));
    const bool registered = installUninstaller(values, toWide(exePath), unpackedBytes);
    if (!registered && previousVersionKept()) {
        putBackAndReport(values, uninstallerNotWrittenText(), window);
        return false;
    }
    // Complete: from here on nothing puts the previous version back, and a
    // server that asks Setup to end ends a finished installation.
    discardKeptVersion();
    markRunComplete();
    openWithShell(exePath);
    pumpPendingMessages();
    window.setText(toWide(texts().installationComplete));
    window.setProgress(100);
    sendMetricEvent(eventInstallationComplete, false);
    pauseWithMessages(pauseAfterCompletion);
    return true;
}

// The whole package's signature, checked through the handle it was written
// through. False when it does not verify (the user has been told).
bool wholePackageVerified(HANDLE package, StreamedCheck& check)
{
    Signature signature;
    if (finishHeldWorkCopyCheck(package, check, signature)) return true;
    sendMetricEvent(eventSignatureInvalid, true);
    showInvalidSignatureMessage();
    return false;
}

// Something fetched or kept was not what the index signed, after the previous
// version had been kept aside and removed: the whole package is downloaded
// and unpacked after all, as without an index. Returns the failure's text,
// or nothing when every file is in place.
std::optional<std::string> unpackWholeInstead(const StartupValues& values, ObtainedPackage& package,
                                              StreamedCheck& check, ProgressWindow& window)
{
    package.changed.reset();
    package.whole = downloadWholePackage(values.paths, check, package.index);
    if (!package.whole) return std::string(texts().downloadFailed);
    Signature signature;
    if (!finishHeldWorkCopyCheck(package.whole, check, signature)) {
        sendMetricEvent(eventSignatureInvalid, true);
        return std::string(texts().invalidSignatureText);
    }
    bool doubted = false;
    return unpackPackage(values, package, window, doubted);
}

int installSteps(const StartupValues& values, InstallWindows& windows)
{
    if (!licenceAccepted()) return exitCodeCancelled;
    sendMetricEvent(eventInstallationStarts, true);

    StreamedCheck packageCheck = startStreamedCheck(packageContext);
    ObtainedPackage package = obtainPackage(values, packageCheck);
    if (package.whole && !wholePackageVerified(package.whole, packageCheck)) return exitCodeFailure;

    if (!prepareInstallation(values, package, windows)) return exitCodeFailure;

    ProgressWindow& window = windows.install.emplace(toWide(texts().setupCaption), false);
    window.setText(toWide(texts().installingApplication));
    showProgressWindow(window, values.showCommand);
    terminateProcessesInDirectory(values.installDirUtf8);
    bool doubted = false;
    std::optional<std::string> unpackingError = unpackPackage(values, package, window, doubted);
    if (unpackingError && doubted) unpackingError = unpackWholeInstead(values, package, packageCheck, window);
    // A failed unpacking leaves a half-written product: scripts that deploy
    // Setup must see the failure in the exit code.
    int exitCode = exitCodeFailure;
    if (unpackingError) {
        if (previousVersionKept())
            putBackAndReport(values, toWide(*unpackingError), window);
        else
            reportUnpackingFailure(toWide(*unpackingError), window);
        pauseWithMessages(3s);
    } else if (finishInstallation(values, window, bytesOfFilesIn(values.installDir))) {
        exitCode = exitCodeSuccess;
    } else {
        pauseWithMessages(3s);
    }
    windows.install.reset();
    pauseWithMessages(pauseBeforeExit);
    return exitCode;
}

}  // namespace

int runInstallFlow(const StartupValues& values)
{
    InstallWindows windows;
    try {
        return installSteps(values, windows);
    } catch (const std::exception& error) {
        if (!previousVersionKept()) {
            showErrorMessage(toWide(error.what()));
            return exitCodeFailure;
        }
        putBackPreviousVersion(values);
        showErrorMessage(withPreviousVersionKept(toWide(error.what())));
        return exitCodeFailure;
    }
}
