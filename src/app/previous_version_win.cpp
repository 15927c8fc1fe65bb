#include "app/previous_version_win.h"

#include <windows.h>

#include <chrono>
#include <string>

#include "app/kept_version_win.h"
#include "app/message_pump_win.h"
#include "app/metric_events.h"
#include "app/run_lock.h"
#include "app/run_lock_win.h"
#include "app/setup_state.h"
#include "common/build_info.h"
#include "common/file_attributes_win.h"
#include "common/strings_win.h"
#include "system/cleanup_script.h"
#include "system/install_scope_win.h"
#include "system/private_folder_win.h"
#include "system/processes_win.h"
#include "system/removal_win.h"
#include "system/stale_work_folders_win.h"
#include "system/uninstall_text.h"
#include "telemetry/metric_sender_win.h"
#include "text/display_language.h"

namespace {

using namespace std::chrono_literals;

// An uninstaller ends by starting a script that deletes the installation
// folder in the background; unpacking before the script has finished would
// let it delete the new files. Waits while such a script is at work and, when
// asked, until the folder has gone as well (uninstallers of earlier versions
// do not mark their scripts). A script that cannot finish within the limit
// (a file of the folder held open) is waited for no longer: the folder is
// unpacked into as it is.
void waitForRemoval(const std::wstring& installDir, bool untilFolderGone)
{
    const std::wstring mark = pendingRemovalName(toWide(builtInProductName), runLockUser());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    pumpMessagesWhile(
        [&] {
            return std::chrono::steady_clock::now() < deadline &&
                   (removalPending(mark) || (untilFolderGone && directoryExists(installDir)));
        },
        50ms);
}

// The previous version's own uninstaller, run silently and vouched for as
// part of this run. Only with its data file beside it: without one it would
// say so in a box, even when silent, and wait for an answer that an
// unattended upgrade never gives. A Setup that was ended between writing
// the two files left one of them alone; it can never run, so it goes, and
// the folder keeps nothing that this run's own uninstaller would not
// replace. True when it ran and succeeded.
bool runPreviousUninstaller(const StartupValues& values)
{
    const std::wstring uninstallerPath = values.installDir + L"unins000.exe";
    const std::wstring dataPath = values.installDir + L"unins000.dat";
    if (!fileExists(uninstallerPath) || !fileExists(dataPath)) {
        deleteFileEntry(uninstallerPath);
        deleteFileEntry(dataPath);
        return false;
    }
    const UpgradeHandover handover(toWide(builtInProductName));
    return runCommand(toNarrow(quietUninstallString(uninstallerPath)), values.installDirUtf8, waitWithMessages);
}

// A removal script of this product that was ended before it finished (with
// an upgrade that was ended, by whoever ended it) left its folder behind, and
// nothing else would ever remove it. Only when no removal of the product is
// under way: every script of this product holds the mark while it runs.
void removeStaleRemovalScripts(const StartupValues& values)
{
    if (removalPending(pendingRemovalName(toWide(builtInProductName), runLockUser()))) return;
    removeStaleScriptFolders(workFolderParent(), L"unins000-", [&values](std::string_view script) {
        return scriptRemovesDirectory(script, values.installDirUtf8);
    });
}

}  // namespace

bool removePreviousVersion(const StartupValues& values, ProgressWindow& window)
{
    // An uninstall just before this run, or a run ended while it removed its
    // previous version, may have left a script still deleting the folder:
    // what it deletes is no previous version, and nothing may be unpacked
    // under its hands.
    waitForRemoval(values.installDir, false);
    removeStaleRemovalScripts(values);
    if (keptVersionsLeft(values)) {
        // The run that kept a version aside was ended; the uninstaller it
        // started may still be at work on what is to be put back.
        terminateProcessesInDirectory(values.installDirUtf8);
        waitForRemoval(values.installDir, false);
        recoverKeptVersions(values);
    }
    if (!directoryExists(values.installDir)) return true;
    sendMetricEvent(eventPreviousVersionFound, true);
    window.setText(toWide(texts().removingPreviousVersion));
    runCommands(setupState.postCommands, values.installDirUtf8, waitWithMessages);
    // A program still running from the folder would keep the uninstaller's
    // script from removing it.
    terminateProcessesInDirectory(values.installDirUtf8);
    // Until the new version is complete, the previous one can be put back.
    if (keepPreviousVersion(values) == KeepOutcome::failed) return false;
    const bool uninstallerRan = runPreviousUninstaller(values);
    terminateProcessesInDirectory(values.installDirUtf8);
    waitForRemoval(values.installDir, uninstallerRan);
    return true;
}
