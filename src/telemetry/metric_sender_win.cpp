#include "telemetry/metric_sender_win.h"

#include "app/exit_setup_win.h"
#include "app/setup_state.h"
#include "common/handles_win.h"
#include "common/strings_win.h"
#include "net/file_downloader_win.h"
#include "telemetry/event_message.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <thread>

namespace {

void carryOut(const ReplyActions& actions)
{
    if (actions.urlToOpen) {
        ComScope com;  // the shell may hand the URL to a COM server
        ShellExecuteW(nullptr, L"open", toWide(*actions.urlToOpen).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
    // The texts arrive as UTF-8; the wide box shows non-ASCII text correctly.
    if (actions.showMessage && !setupState.verySilent) {
        MessageBoxW(nullptr, toWide(actions.messageText).c_str(), toWide(actions.messageCaption).c_str(),
                    actions.messageStyle);
    }
    if (actions.exitProcess) exitSetup(0);
}

}  // namespace

void postMetricEvent(std::int32_t eventCode)
{
    try {
        FileDownloader downloader;
        downloader.userAgent = setupState.userAgent;
        downloader.timeoutMs = 10000;
        downloader.noCache = true;
        const std::string reply = downloader.post(
            setupState.metricsUrl, buildEventMessage(eventCode, setupState.productName, setupState.machineId));
        carryOut(decideReplyActions(reply));
    } catch (...) {
        // An event that cannot be delivered is lost; the run goes on.
    }
}

void sendMetricEvent(std::int32_t eventCode, bool asynchronous)
{
    if (!setupState.metricsEnabled) return;
    if (asynchronous) {
        std::thread(postMetricEvent, eventCode).detach();
    } else {
        postMetricEvent(eventCode);
    }
}
