#include "net/request_calls_win.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "net/transfer_pace.h"

namespace {

// Pieces read ahead and not yet taken, at most: up to 4 MiB.
constexpr std::size_t piecesAhead = 4;

}  // namespace

// What the caller and the thread share. The thread keeps it alive, so that
// a call given up on still has its buffers when it returns.
struct RequestCalls::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> call;
    bool callDone = true;
    bool stop = false;
    bool abandoned = false;
    BOOL sent = FALSE;
    std::deque<std::vector<char>> pieces;
    std::vector<std::vector<char>> spares;
    bool readFailed = false;
};

void RequestCalls::runCalls(const std::shared_ptr<Shared>& shared)
{
    std::unique_lock lock(shared->mutex);
    while (true) {
        shared->changed.wait(lock, [&] { return shared->call || shared->stop; });
        if (!shared->call) return;
        const std::function<void()> call = std::move(shared->call);
        shared->call = nullptr;
        lock.unlock();
        call();
        lock.lock();
        shared->callDone = true;
        shared->changed.notify_all();
        if (shared->abandoned) return;
    }
}

// Reads in pieces fitted to the speed of the last read (nextReadSize): a
// read returns only once it has all it asked for, so a slow body is read a
// little at a time and seen moving, a fast one a whole buffer at a time.
void RequestCalls::readAhead(Shared& shared, HINTERNET request)
{
    std::uint64_t bytesPerSecond = 0;
    std::uint32_t readSize = 0;
    while (true) {
        std::vector<char> piece;
        {
            std::unique_lock lock(shared.mutex);
            shared.changed.wait(lock, [&] { return shared.pieces.size() < piecesAhead || shared.abandoned; });
            if (shared.abandoned) return;
            if (!shared.spares.empty()) {
                piece = std::move(shared.spares.back());
                shared.spares.pop_back();
            }
        }
        readSize = nextReadSize(bytesPerSecond, readSize);
        piece.resize(readSize);
        DWORD received = 0;
        const DWORD start = GetTickCount();
        const BOOL read = InternetReadFile(request, piece.data(), static_cast<DWORD>(piece.size()), &received);
        const DWORD elapsed = GetTickCount() - start;
        bytesPerSecond = static_cast<std::uint64_t>(received) * 1000 / (elapsed == 0 ? 1 : elapsed);

        std::lock_guard lock(shared.mutex);
        if (!read) {
            shared.readFailed = true;
        } else {
            piece.resize(received);
            shared.pieces.push_back(std::move(piece));
        }
        shared.changed.notify_all();
        if (!read || received == 0) return;
    }
}

RequestCalls::RequestCalls() : shared_(std::make_shared<Shared>())
{
    thread_ = std::thread([shared = shared_] { runCalls(shared); });
}

RequestCalls::~RequestCalls()
{
    bool stuck = false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
        // A call still under way is given up on: it ends when it returns.
        if (!shared_->callDone) shared_->abandoned = true;
        stuck = shared_->abandoned;
        shared_->changed.notify_all();
    }
    if (stuck) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

// Hands the thread its next call once the last one has returned (it has,
// or it was given up on and no call follows).
bool RequestCalls::beginCall(std::unique_lock<std::mutex>& lock, std::function<void()> call)
{
    shared_->changed.wait(lock, [&] { return shared_->callDone || shared_->abandoned; });
    if (shared_->abandoned) return false;
    shared_->callDone = false;
    shared_->call = std::move(call);
    shared_->changed.notify_all();
    return true;
}

bool RequestCalls::send(HINTERNET request, std::uint32_t waitMs)
{
    Shared* shared = shared_.get();
    std::unique_lock lock(shared->mutex);
    if (!beginCall(lock, [shared, request] { shared->sent = HttpSendRequestA(request, nullptr, 0, nullptr, 0); })) {
        return false;
    }
    if (shared->changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return shared->callDone; })) {
        return shared->sent;
    }
    shared->abandoned = true;
    return false;
}

void RequestCalls::startReading(HINTERNET request)
{
    Shared* shared = shared_.get();
    std::unique_lock lock(shared->mutex);
    shared->pieces.clear();
    shared->readFailed = false;
    beginCall(lock, [shared, request] { readAhead(*shared, request); });
}

std::optional<std::vector<char>> RequestCalls::nextPiece(std::uint32_t waitMs)
{
    std::unique_lock lock(shared_->mutex);
    const bool ready = shared_->changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] {
        return !shared_->pieces.empty() || shared_->readFailed || shared_->abandoned;
    });
    if (!shared_->pieces.empty()) {
        std::vector<char> piece = std::move(shared_->pieces.front());
        shared_->pieces.pop_front();
        shared_->changed.notify_all();  // room for the next piece
        return piece;
    }
    if (!ready) shared_->abandoned = true;
    return std::nullopt;
}

void RequestCalls::recycle(std::vector<char> piece)
{
    std::lock_guard lock(shared_->mutex);
    if (shared_->spares.size() < piecesAhead) shared_->spares.push_back(std::move(piece));
}

void RequestCalls::stopReading()
{
    std::lock_guard lock(shared_->mutex);
    if (!shared_->callDone) {
        shared_->abandoned = true;
        shared_->changed.notify_all();
    }
}

bool RequestCalls::abandoned() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->abandoned;
}
