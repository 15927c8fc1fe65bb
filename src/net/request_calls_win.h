#pragma once

#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The blocking WinINet calls of one request (sending it, reading its body),
// run on a thread of their own so that a download can stop waiting for a
// call that takes too long. WinINet cannot be made to give up a call: under
// Wine, closing the handle does not end a blocked call, and the time-outs do
// not end a read whose bytes trickle in one by one, nor a silent server
// unless set on the request handle. A call given up on keeps its thread and
// its request handle (which must then never be closed or used again) until
// it returns or the process ends.
class RequestCalls {
public:
    RequestCalls();
    ~RequestCalls();
    RequestCalls(const RequestCalls&) = delete;
    RequestCalls& operator=(const RequestCalls&) = delete;

    // HttpSendRequestA without headers or body. False when it failed or did
    // not return within `waitMs`.
    bool send(HINTERNET request, std::uint32_t waitMs);

    // Starts reading the body ahead of the caller, piece by piece, until its
    // end or a failed read. A few pieces wait at most; the thread reads on
    // as they are taken.
    void startReading(HINTERNET request);

    // The next piece of the body, empty at its end; none when a read failed,
    // or when no piece came within `waitMs` (the reading is then given up).
    std::optional<std::vector<char>> nextPiece(std::uint32_t waitMs);

    // Hands a piece back once its bytes are used, so that the next reads
    // fill memory that is already there.
    void recycle(std::vector<char> piece);

    // Ends the reading before the body's end: a read still under way is
    // given up on.
    void stopReading();

    // A call was given up on: the request handle is the thread's for good.
    bool abandoned() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;

    bool beginCall(std::unique_lock<std::mutex>& lock, std::function<void()> call);
    static void runCalls(const std::shared_ptr<Shared>& shared);
    static void readAhead(Shared& shared, HINTERNET request);
};
