#include "telemetry/metric_sender_win.h"

#include "app/exit_setup_win.h"
#include "app/setup_state.h"
#include "common/handles_win.h"
#include "common/strings_win.h"
#include "net/file_downloader_win.h"
#include "telemetry/event_message.h"

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What one event sends, fixed when it is reported.
struct MetricPost {
    std::string url;
    std::string userAgent;
    std::string body;
};

// The outcome of a synchronous event, handed back to the thread that waits,
// unless that thread has stopped waiting.
struct PostOutcome {
    bool posted = false;
    bool abandoned = false;
    std::optional<ReplyActions> reply;
};

struct QueuedEvent {
    MetricPost post;
    std::shared_ptr<PostOutcome> waiter;  // null for an asynchronous event
};

// The run's event queue. `pending` counts the events queued, the one being
// posted and the replies still being carried out; the process may end
// without losing anything once it is 0.
struct MetricQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QueuedEvent> events;
    int pending = 0;
    bool senderRunning = false;
    Clock::duration allowanceLeft = 2s;
};

// Never destroyed: the sender thread may still be waiting for a server when
// the process ends, and must not find its queue gone.
MetricQueue& metricQueue()
{
    static MetricQueue* queue = new MetricQueue;
    return *queue;
}

void finishOne(MetricQueue& queue)
{
    std::lock_guard lock(queue.mutex);
    --queue.pending;
    queue.changed.notify_all();
}

// Waits until `done` holds, at most for what is left of the allowance, and
// takes the time waited from it. Called with the queue's lock held.
template <typename Condition>
bool waitWithinAllowance(MetricQueue& queue, std::unique_lock<std::mutex>& lock, Condition done)
{
    if (done()) return true;
    const auto start = Clock::now();
    const bool reached = queue.changed.wait_for(lock, queue.allowanceLeft, done);
    queue.allowanceLeft -= std::min(queue.allowanceLeft, Clock::now() - start);
    return reached;
}

// Ends Setup as a reply asked, the way every run ends: the events still
// queued go out first, within the allowance. Never runs on the sender thread,
// which would wait for itself.
[[noreturn]] void endSetupFromReply()
{
    exitSetupAtServersRequest();
}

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
    if (actions.exitProcess) endSetupFromReply();
}

bool asksForAnything(const ReplyActions& actions)
{
    return actions.urlToOpen || actions.showMessage || actions.exitProcess;
}

// Posts one event; the reply's wishes, or none when the event was lost.
// Every failure is silent.
std::optional<ReplyActions> postMetricEvent(const MetricPost& post)
{
    try {
        FileDownloader downloader;
        downloader.userAgent = post.userAgent;
        downloader.timeoutMs = 10000;
        downloader.noCache = true;
        return decideReplyActions(downloader.post(post.url, post.body));
    } catch (...) {
        return std::nullopt;
    }
}

// The reply to an asynchronous event is carried out on a thread of its own,
// as the event used to be: a message box waiting for the user holds up
// neither the queue nor the flow, and a reply that ends Setup can wait for
// the events behind it. It counts as pending until its box is closed.
void carryOutAside(MetricQueue& queue, const ReplyActions& actions)
{
    try {
        std::thread([&queue, actions] {
            ReplyActions beforeEnd = actions;
            beforeEnd.exitProcess = false;
            carryOut(beforeEnd);
            finishOne(queue);
            if (actions.exitProcess) endSetupFromReply();
        }).detach();
    } catch (...) {
        finishOne(queue);  // no thread, no reply: as silent as a lost event
    }
}

// Gives a synchronous event's reply to the thread waiting for it; false when
// that thread has given up waiting, and the reply is the sender's to handle.
bool handBack(MetricQueue& queue, PostOutcome& outcome, const std::optional<ReplyActions>& reply)
{
    std::lock_guard lock(queue.mutex);
    if (outcome.abandoned) return false;
    outcome.posted = true;
    outcome.reply = reply;
    --queue.pending;
    queue.changed.notify_all();
    return true;
}

void sendQueuedEvents(MetricQueue& queue)
{
    while (true) {
        QueuedEvent event;
        {
            std::unique_lock lock(queue.mutex);
            queue.changed.wait(lock, [&] { return !queue.events.empty(); });
            event = std::move(queue.events.front());
            queue.events.pop_front();
        }
        const std::optional<ReplyActions> reply = postMetricEvent(event.post);
        if (event.waiter && handBack(queue, *event.waiter, reply)) continue;
        if (reply && asksForAnything(*reply)) {
            carryOutAside(queue, *reply);
        } else {
            finishOne(queue);
        }
    }
}

// Queues the event and starts the sender on first use. A sender that cannot
// be started raises the thread library's error, as the event's own thread
// used to.
void enqueue(MetricQueue& queue, QueuedEvent event)
{
    std::lock_guard lock(queue.mutex);
    if (!queue.senderRunning) {
        std::thread([&queue] { sendQueuedEvents(queue); }).detach();
        queue.senderRunning = true;
    }
    queue.events.push_back(std::move(event));
    ++queue.pending;
    queue.changed.notify_all();
}

}  // namespace

void sendMetricEvent(std::int32_t eventCode, bool asynchronous)
{
    if (!setupState.metricsEnabled) return;
    MetricQueue& queue = metricQueue();
    QueuedEvent event{{setupState.metricsUrl, setupState.userAgent,
                       buildEventMessage(eventCode, setupState.productName, setupState.machineId)},
                      asynchronous ? nullptr : std::make_shared<PostOutcome>()};
    const std::shared_ptr<PostOutcome> outcome = event.waiter;
    enqueue(queue, std::move(event));
    if (asynchronous) return;

    std::unique_lock lock(queue.mutex);
    if (!waitWithinAllowance(queue, lock, [&] { return outcome->posted; })) {
        outcome->abandoned = true;
        return;
    }
    lock.unlock();
    if (outcome->reply) carryOut(*outcome->reply);
}

void waitForPendingMetricEvents()
{
    MetricQueue& queue = metricQueue();
    std::unique_lock lock(queue.mutex);
    waitWithinAllowance(queue, lock, [&] { return queue.pending == 0; });
}
