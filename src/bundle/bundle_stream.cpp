// The bundle written as it is made: the same bytes the JSON library's CBOR
// writer makes of the whole tree (maps with their keys in its sorted order,
// every length in the shortest head), without ever holding the tree.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "bundle/bundle_writer.h"
#include "bundle/entry_decoding.h"
#include "bundle/entry_encoder.h"
#include "common/path_text.h"

namespace fs = std::filesystem;

namespace {

enum CborMajor : std::uint8_t { byteString = 0x40, textString = 0x60, array = 0x80, map = 0xa0 };

// The head of a CBOR item: its kind and a length, in the fewest bytes.
std::vector<std::uint8_t> cborHead(CborMajor major, std::uint64_t length)
{
    if (length <= 23) return {static_cast<std::uint8_t>(major + length)};
    int bytes = 8;
    std::uint8_t lengthCode = 27;
    if (length <= 0xff) {
        bytes = 1;
        lengthCode = 24;
    } else if (length <= 0xffff) {
        bytes = 2;
        lengthCode = 25;
    } else if (length <= 0xffffffff) {
        bytes = 4;
        lengthCode = 26;
    }
    std::vector<std::uint8_t> head{static_cast<std::uint8_t>(major + lengthCode)};
    for (int i = bytes - 1; i >= 0; --i) head.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    return head;
}

// Passes bytes on to the sink and counts them, for the offsets of entries.
class CountingSink {
public:
    explicit CountingSink(const BundleSink& sink) : sink_(sink) {}

    void bytes(std::span<const std::uint8_t> bytes)
    {
        if (bytes.empty()) return;
        sink_(bytes);
        written_ += bytes.size();
    }
    void head(CborMajor major, std::uint64_t length) { bytes(cborHead(major, length)); }
    void text(const std::string& text)
    {
        head(textString, text.size());
        bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    std::uint64_t written() const { return written_; }

private:
    const BundleSink& sink_;
    std::uint64_t written_ = 0;
};

unsigned compressionJobs(const PackSettings& settings)
{
    if (settings.jobs != 0) return settings.jobs;
    return std::max(1u, std::thread::hardware_concurrency());
}

// How often a waiting writer looks whether the pack was interrupted.
constexpr std::chrono::milliseconds interruptionPoll{100};
// The encoder asks for as much as its window holds; a piece at a time keeps
// each read short.
constexpr std::size_t readPieceLimit = 1u << 20;

// Reserved up front for an entry's data kept in memory at most; larger
// ones grow.
constexpr std::uint64_t maximumReserve = 64u << 20;

// An entry's data as the encoder makes it: in memory while small, and in a
// file of the spill folder once it grows past the limit, so that an entry
// waiting for its turn costs at most that much memory however large its
// file. The file goes with the object.
class EntryData {
public:
    EntryData(fs::path spillPath, std::uint64_t memoryLimit, std::uint64_t expectedSize)
        : spillPath_(std::move(spillPath)), memoryLimit_(memoryLimit)
    {
        // Room for the data of incompressible bytes, so that they are not
        // copied as they grow; untouched room costs no memory.
        const std::uint64_t room = spillPath_.empty() ? maximumReserve : memoryLimit_;
        memory_.reserve(static_cast<std::size_t>(std::min(expectedSize, room)));
    }
    ~EntryData()
    {
        if (!spilled_) return;
        spill_.close();
        std::error_code ignored;
        fs::remove(spillPath_, ignored);
    }
    EntryData(const EntryData&) = delete;
    EntryData& operator=(const EntryData&) = delete;

    void append(std::span<const std::uint8_t> piece)
    {
        size_ += piece.size();
        if (!spilled_ && !spillPath_.empty() && memory_.size() + piece.size() > memoryLimit_) spill();
        if (!spilled_) {
            memory_.insert(memory_.end(), piece.begin(), piece.end());
            return;
        }
        spill_.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
        if (!spill_) throw std::runtime_error("cannot write " + pathToUtf8(spillPath_));
    }

    std::uint64_t size() const { return size_; }

    // The data in order, a piece at a time.
    void forEachPiece(const std::function<void(std::span<const std::uint8_t>)>& use)
    {
        if (!spilled_) {
            use(memory_);
            return;
        }
        spill_.seekg(0);
        std::vector<std::uint8_t> piece(readPieceLimit);
        for (std::uint64_t left = size_; left != 0;) {
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
            spill_.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(count));
            if (static_cast<std::size_t>(spill_.gcount()) != count)
                throw std::runtime_error("cannot read " + pathToUtf8(spillPath_));
            use(std::span(piece).first(count));
            left -= count;
        }
    }

private:
    // Moves what is in memory to the file, from where the rest follows it.
    void spill()
    {
        spill_.open(spillPath_, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
        spilled_ = spill_.is_open();
        if (!spilled_) throw std::runtime_error("cannot write " + pathToUtf8(spillPath_));
        spill_.write(reinterpret_cast<const char*>(memory_.data()), static_cast<std::streamsize>(memory_.size()));
        if (!spill_) throw std::runtime_error("cannot write " + pathToUtf8(spillPath_));
        std::vector<std::uint8_t>().swap(memory_);
    }

    const fs::path spillPath_;
    const std::uint64_t memoryLimit_;
    std::vector<std::uint8_t> memory_;
    std::fstream spill_;
    bool spilled_ = false;
    std::uint64_t size_ = 0;
};

// A file's entry data and what the index says of it, made on a worker.
struct CompressedFile {
    std::unique_ptr<EntryData> data;
    std::uint64_t size = 0;
    Digest digest{};
    Digest dataDigest{};
    std::exception_ptr failure;
};

// Compresses the files on worker threads, taking them in order, with at most
// one more started than there are workers and not yet written (the one being
// written counts): memory stays within that many entries however many files
// the folder holds.
class CompressionPipeline {
public:
    CompressionPipeline(const fs::path& folder, const std::vector<std::string>& files, const PackSettings& settings)
        : folder_(folder), files_(files), settings_(settings), window_(compressionJobs(settings) + 1)
    {
        const std::size_t jobs = std::min<std::size_t>(compressionJobs(settings), std::max<std::size_t>(files.size(), 1));
        try {
            for (std::size_t i = 0; i < jobs; ++i) workers_.emplace_back([this] { work(); });
        } catch (...) {
            stop();
            throw;
        }
    }
    ~CompressionPipeline() { stop(); }
    CompressionPipeline(const CompressionPipeline&) = delete;
    CompressionPipeline& operator=(const CompressionPipeline&) = delete;

    // The entry data of the next file in order, once it is compressed. The
    // writer asks for it once the one before is written.
    CompressedFile takeNext()
    {
        std::unique_lock lock(mutex_);
        written_ = nextToTake_;
        changed_.notify_all();
        while (done_.find(nextToTake_) == done_.end()) {
            changed_.wait_for(lock, interruptionPoll);
            if (interrupted()) throw PackInterrupted();
        }
        CompressedFile file = std::move(done_[nextToTake_]);
        done_.erase(nextToTake_++);
        changed_.notify_all();
        if (file.failure) std::rethrow_exception(file.failure);
        return file;
    }

private:
    bool interrupted() const { return settings_.interrupted && settings_.interrupted(); }

    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        abandoned_ = true;
        changed_.notify_all();
        for (std::thread& worker : workers_) worker.join();
        workers_.clear();
    }

    void work()
    {
        std::optional<EntryEncoder> encoder;  // made by the first file, kept for the next
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] {
                    return stopping_ || nextToStart_ == files_.size() || nextToStart_ < written_ + window_;
                });
                if (stopping_ || nextToStart_ == files_.size()) return;
                index = nextToStart_++;
            }
            CompressedFile file;
            try {
                if (!encoder) encoder.emplace();
                file = compress(*encoder, index);
            } catch (...) {
                file.failure = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                done_.emplace(index, std::move(file));
            }
            changed_.notify_all();
        }
    }

    // The file is read in pieces as the encoder asks for them, so its size
    // costs no memory but that of its compressed form. The digests for the
    // index are taken here too, where they run beside the other workers,
    // rather than by a second pass over the finished package.
    CompressedFile compress(EntryEncoder& encoder, std::size_t index)
    {
        const std::string& name = files_[index];
        const fs::path path = folder_ / pathFromUtf8(name);
        std::ifstream in(path, std::ios::binary);
        std::error_code error;
        const std::uintmax_t size = fs::file_size(path, error);
        if (!in || error) throw std::runtime_error(name + ": cannot be read");

        std::uint64_t read = 0;
        DigestState digest = startDigest();
        const EntryInput input = [&](std::uint8_t* buffer, std::size_t room) -> std::size_t {
            // Never more than the size the header declares.
            const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>({room, readPieceLimit, size - read}));
            if (wanted == 0) return 0;
            in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(wanted));
            const auto got = static_cast<std::size_t>(in.gcount());
            if (in.bad()) throw std::runtime_error(name + ": cannot be read");
            if (got < wanted) throw std::runtime_error(name + ": changed while it was being packed (it got shorter)");
            read += got;
            feedDigest(digest, {buffer, got});
            return got;
        };
        std::uint64_t counted = 0;
        const auto count = [&](std::uint64_t encoded) {
            if (settings_.counters) settings_.counters->bytesCompressed += encoded - counted;
            counted = encoded;
        };
        const EncodingProgress progress = [&](std::uint64_t encoded) {
            if (abandoned_ || interrupted()) throw PackInterrupted();
            count(encoded);
        };
        CompressedFile file;
        const fs::path spillPath =
            settings_.spillFolder.empty() ? fs::path() : settings_.spillFolder / ("entry" + std::to_string(index));
        file.data = std::make_unique<EntryData>(spillPath, settings_.spillLimit,
                                                entryHeaderSize + size + size / 64 + 1024);
        DigestState dataDigest = startDigest();
        const EntryOutput output = [&](std::span<const std::uint8_t> piece) {
            feedDigest(dataDigest, piece);
            file.data->append(piece);
        };
        encodeEntryInput(encoder, size, input, settings_.bundle.size, output, 0, progress);
        count(read);
        if (in.peek() != std::ifstream::traits_type::eof())
            throw std::runtime_error(name + ": changed while it was being packed (it grew)");
        file.size = read;
        file.digest = finishDigest(digest);
        file.dataDigest = finishDigest(dataDigest);
        return file;
    }

    const fs::path& folder_;
    const std::vector<std::string>& files_;
    const PackSettings& settings_;
    const std::size_t window_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::size_t, CompressedFile> done_;
    std::size_t nextToStart_ = 0;
    std::size_t nextToTake_ = 0;
    std::size_t written_ = 0;
    bool stopping_ = false;
    std::atomic<bool> abandoned_{false};  // stopping_, for the encoders to look at without the lock
    std::vector<std::thread> workers_;
};

}  // namespace

std::vector<PackedFile> writeFolderBundle(const fs::path& folder, const FolderContents& contents,
                                          const PackSettings& settings, const BundleSink& sink)
{
    CountingSink out(sink);
    // {"files": [...], "version": V}: the keys in the writer's sorted order,
    // directory entries {"n", "t"} and file entries {"d", "n", "t"}.
    out.head(map, 2);
    out.text("files");
    out.head(array, contents.folders.size() + contents.files.size());
    for (const std::string& name : contents.folders) {
        out.head(map, 2);
        out.text("n");
        out.text(name);
        out.text("t");
        out.text("d");
    }

    std::vector<PackedFile> packed;
    packed.reserve(contents.files.size());
    CompressionPipeline pipeline(folder, contents.files, settings);
    for (const std::string& name : contents.files) {
        const CompressedFile file = pipeline.takeNext();
        out.head(map, 3);
        out.text("d");
        out.head(byteString, file.data->size());
        packed.push_back({name, out.written(), file.data->size(), file.size, file.digest, file.dataDigest});
        file.data->forEachPiece([&out](std::span<const std::uint8_t> piece) { out.bytes(piece); });
        out.text("n");
        out.text(name);
        out.text("t");
        out.text("f");
        if (settings.counters) ++settings.counters->filesWritten;
        if (settings.interrupted && settings.interrupted()) throw PackInterrupted();
    }
    out.text("version");
    out.text(settings.bundle.version);
    return packed;
}

PackageIndex indexOfPackedFolder(const FolderContents& contents, const std::vector<PackedFile>& files,
                                 std::uint64_t packageLength, const Signature& signature)
{
    PackageIndex index;
    index.packageLength = packageLength;
    index.packageSignature = signature;
    index.entries.reserve(contents.folders.size() + files.size());
    for (const std::string& name : contents.folders) index.entries.push_back({.name = name, .kind = "d"});
    for (const PackedFile& file : files)
        index.entries.push_back({file.name, "f", file.size, file.digest, file.dataOffset, file.dataSize,
                                 file.dataDigest});
    return index;
}
