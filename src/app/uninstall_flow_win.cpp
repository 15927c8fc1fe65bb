#include "app/uninstall_flow_win.h"

#include <windows.h>

#include <string>

#include "app/exit_codes.h"
#include "app/exit_setup_win.h"
#include "app/metric_events.h"
#include "app/run_lock.h"
#include "app/run_files_win.h"
#include "app/setup_state.h"
#include "common/build_info.h"
#include "common/strings_win.h"
#include "system/install_scope_win.h"
#include "system/processes_win.h"
#include "system/removal_win.h"
#include "system/shortcuts_win.h"
#include "system/uninstall_entry_win.h"
#include "telemetry/metric_sender_win.h"
#include "text/display_language.h"
#include "ui/message_box_win.h"

namespace {

// The boxes take the product name in UTF-16, so non-ASCII names read right.
bool userConfirmsUninstall()
{
    const std::string question = formatText(texts().uninstallQuestion, {{"product", setupState.productName}});
    return showMessageBox(nullptr, question, texts().uninstallCaption, MB_ICONQUESTION | MB_YESNO) == IDYES;
}

}  // namespace

void runUninstallFlow(const StartupValues& values)
{
    const std::wstring productName = toWide(setupState.productName);
    if (!setupState.verySilent && !userConfirmsUninstall()) exitSetup(exitCodeCancelled);

    sendMetricEvent(eventUninstallStarts, true);
    runCommands(setupState.postCommands, values.installDirUtf8);
    // Only a link Setup made is removed: with "desk" off it is the user's own.
    if (setupState.desktopShortcut) deleteDesktopShortcut(productName);
    removeStartMenuFolder(productName);
    removeUninstallEntry(productName);
    if (!setupState.verySilent)
        showMessageBox(nullptr, texts().uninstallCompleted, texts().uninstallCaption, MB_ICONINFORMATION);
    // The script removes the product's folder once this program has ended,
    // then the work folder it lies in. Until it has done so, a Setup of the
    // product waits before it unpacks anything there.
    const std::wstring removalMark = pendingRemovalName(toWide(builtInProductName), runLockUser());
    if (scheduleSelfDeletion(values.installDirUtf8, runWorkFolder(), removalMark)) leaveWorkFolderToScript();
    exitSetup(exitCodeSuccess);
}
