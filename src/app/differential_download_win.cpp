#include "app/differential_download_win.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <system_error>
#include <vector>

#include "app/kept_version_win.h"
#include "app/message_pump_win.h"
#include "app/run_files_win.h"
#include "app/setup_state.h"
#include "app/work_copies_win.h"
#include "bundle/entry_names.h"
#include "common/file_attributes_win.h"
#include "common/file_source_win.h"
#include "common/handles_win.h"
#include "common/strings_win.h"
#include "net/download_with_progress_win.h"
#include "text/display_language.h"

namespace {

// The index's NAME as a path relative to a folder; empty for a name that
// could lead out of it.
std::wstring relativePathOf(const std::string& name)
{
    if (!isSafeEntryName(name)) return {};
    std::wstring path = toWide(name);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// A plain file opened for reading while nobody may write it: what is read is
// what stays there until the handle goes. A link is not followed.
FileHandle openPlainFileToRead(const std::wstring& path)
{
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return file;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        file.reset();
    return file;
}

std::optional<Digest> digestOfFile(const std::wstring& path)
{
    const FileHandle file = openPlainFileToRead(path);
    if (!file) return std::nullopt;
    try {
        const ByteSource source = heldFileSource(file.get());
        DigestState digest = startDigest();
        std::vector<std::uint8_t> buffer(256 * 1024);
        for (std::size_t count; (count = source(buffer.data(), buffer.size())) != 0;)
            feedDigest(digest, std::span(buffer).first(count));
        return finishDigest(digest);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The whole file through the handle that holds it: as many bytes as it had
// when opened, in as few reads as it takes, and a file that grew meanwhile
// is none (nobody may write it, but a short read must not pass for it).
std::optional<std::vector<std::uint8_t>> bytesOfFile(const std::wstring& path)
{
    const FileHandle file = openPlainFileToRead(path);
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) return std::nullopt;
    try {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
        const ByteSource source = heldFileSource(file.get());
        std::size_t filled = 0;
        while (filled < bytes.size()) {
            const std::size_t got = source(bytes.data() + filled, bytes.size() - filled);
            if (got == 0) return std::nullopt;
            filled += got;
        }
        std::uint8_t more = 0;
        if (source(&more, 1) != 0) return std::nullopt;
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;  // bad_alloc too: the file is then fetched with the whole package
    }
}

// Runs `work` on a thread of its own while this one keeps its windows
// alive; none when no thread can be had.
template <typename Work>
auto whilePumping(Work work) -> std::optional<decltype(work())>
{
    std::future<decltype(work())> result;
    try {
        result = std::async(std::launch::async, std::move(work));
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    pumpMessagesWhile([&] { return result.wait_for(std::chrono::seconds(0)) != std::future_status::ready; });
    return result.get();
}

// What to fetch, given the files installed now: a file the user changed
// counts as changed. None when the installed version offers nothing.
std::optional<FetchPlan> planAgainstInstalled(const StartupValues& values, const PackageIndex& index)
{
    if (!directoryExists(values.installDir)) return std::nullopt;
    const std::wstring folder = values.installDir;
    // Every installed file is read and digested: on every processor, as
    // extraction decodes.
    constexpr unsigned threadPerProcessor = 0;
    const std::optional<FetchPlan> plan = whilePumping([&] {
        return planFetch(
            index,
            [&folder](const std::string& name) -> std::optional<Digest> {
                const std::wstring relative = relativePathOf(name);
                if (relative.empty()) return std::nullopt;
                return digestOfFile(folder + relative);
            },
            threadPerProcessor);
    });
    if (!plan || plan->kept.empty() || plan->fetchedBytes >= index.packageLength) return std::nullopt;
    return plan;
}

std::vector<FilePart> partsOf(const FetchPlan& plan, std::uint64_t packageLength)
{
    std::vector<FilePart> parts;
    for (const ByteRange& range : plan.ranges) parts.push_back({range.offset, range.length, packageLength});
    return parts;
}

}  // namespace

std::optional<ChangedEntries> downloadChangedEntries(const StartupValues& values, const PackageIndex& index)
{
    std::optional<FetchPlan> plan = planAgainstInstalled(values, index);
    if (!plan) return std::nullopt;
    FileHandle pieces = createWorkCopy(values.paths.packagePiecesWorkPath);
    if (!pieces) return std::nullopt;
    const bool fetched =
        downloadPartsWithProgress(toNarrow(values.paths.packagePiecesWorkPath), pieces.get(), setupState.packageUrl,
                                  std::string(texts().downloadingSetupFiles), partsOf(*plan, index.packageLength));
    pumpPendingMessages();  // the quit message of the closed download window
    if (!fetched) return std::nullopt;
    // Read back through the handle that wrote them, which nobody else may
    // write through: what is checked here is what will be decoded.
    const HANDLE held = pieces.get();
    const std::optional<bool> matching =
        whilePumping([&] { return piecesMatchIndex(index, *plan, heldFileSource(held)); });
    if (!matching || !*matching) return std::nullopt;  // closing the handle deletes the pieces
    return ChangedEntries{index, std::move(*plan), holdUntilExit(std::move(pieces))};
}

void unpackChangedEntries(const std::filesystem::path& destination, const ChangedEntries& changed,
                          ExtractionProgress progress)
{
    if (!previousVersionKept()) throw DifferentialDoubt("No previous version is kept to take files from");
    // Called on the threads that make the files ready, at once.
    const InstalledFileReader keptFiles = [](const std::string& name) -> std::optional<std::vector<std::uint8_t>> {
        const std::wstring relative = relativePathOf(name);
        const std::wstring path = relative.empty() ? std::wstring() : keptFilePath(relative);
        if (path.empty()) return std::nullopt;
        return bytesOfFile(path);
    };
    unpackFromPieces(destination, changed.index, changed.plan, heldFileSource(changed.pieces), keptFiles,
                     std::move(progress));
}
