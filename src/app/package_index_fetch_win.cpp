#include "app/package_index_fetch_win.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <span>
#include <system_error>
#include <vector>

#include "app/message_pump_win.h"
#include "app/server_urls.h"
#include "app/setup_state.h"
#include "app/work_copies_win.h"
#include "common/strings_win.h"
#include "net/file_downloader_win.h"
#include "signed/publisher_key.h"

namespace {

// The index as it goes into its work copy: what is checked is exactly what
// was received, never read back from a file.
struct ReceivedBytes {
    std::vector<std::uint8_t> bytes;

    void take(std::uint64_t offset, std::span<const std::uint8_t> piece)
    {
        // A resumed download goes on at the end; one that starts over comes
        // back to 0. Either way what follows the offset is replaced.
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes.size())));
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
};

bool download(const std::wstring& workPath, HANDLE file, ReceivedBytes& received)
{
    FileDownloader downloader;
    downloader.userAgent = setupState.userAgent;
    downloader.timeoutMs = 30000;
    downloader.noCache = true;
    downloader.maxFileBytes = maxPackageIndexBytes;
    try {
        return downloader.download(
            packageIndexUrlFor(setupState.packageUrl), toNarrow(workPath), file, {},
            [&received](std::uint64_t offset, std::span<const std::uint8_t> piece) { received.take(offset, piece); });
    } catch (const std::exception&) {
        // A server without an index answers 404: the usual case, not a fault.
        return false;
    }
}

}  // namespace

std::optional<PackageIndex> fetchPackageIndex(const std::wstring& workPath)
{
    const FileHandle file = createWorkCopy(workPath);
    if (!file) return std::nullopt;
    ReceivedBytes received;
    std::future<bool> fetched;
    try {
        fetched = std::async(std::launch::async, [&] { return download(workPath, file.get(), received); });
    } catch (const std::system_error&) {
        return std::nullopt;  // no thread for it: no index
    }
    pumpMessagesWhile([&] { return fetched.wait_for(std::chrono::seconds(0)) != std::future_status::ready; });
    if (!fetched.get()) return std::nullopt;
    return readSignedPackageIndex(received.bytes, publisherPublicKey.data());
}
