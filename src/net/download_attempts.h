#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The rules by which a download survives a broken connection: what an answer
// means for the file being written, when a transfer counts as stalled, and
// how long Setup keeps trying. Portable, so every rule is tested with
// made-up answers and ticks.
//
// The time a broken server can cost, with the numbers below (the answer and
// silence time-out is the downloader's 30 s, and no call is waited for
// longer, whatever WinINet makes of its time-outs):
//   - no answer at all: 3 sends of 30 s with pauses of 1, 2 and 3 s: 96 s;
//   - a body that stops or crawls: the attempt fails after 30 s of silence or
//     once 60 s have passed below 1 KiB/s; another attempt follows only
//     while the time lost without progress, pauses included, stays within
//     60 s. A first attempt that crawled has lost 60 s already and ends the
//     download; one that fell silent after real progress earns one more.
// So a server that answers nothing useful ends the download within about
// two and a half minutes, while a connection that breaks now and then but
// moves data resumes up to five times.

constexpr int maximumResumes = 5;
constexpr std::uint32_t lostTimeAllowanceMs = 60000;
constexpr std::uint32_t slowWindowMs = 60000;
constexpr std::uint64_t slowWindowBytes = 60 * 1024;  // 1 KiB/s over the window

// What to do with the answer to a request.
enum class AnswerUse {
    writeFromStart,    // a whole file (200): the file is written again from byte 0
    continueAtOffset,  // the rest of the file, from where it ends (206 as asked)
    startOver,         // not the part asked for: ask again for the whole file
    retry,             // no file at all this time: a failed attempt
    fail,              // the download's first answer is no file: "HTTP error: N"
};

struct AnswerDecision {
    AnswerUse use = AnswerUse::fail;
    std::optional<std::uint64_t> fileLength;  // the whole file's length, when known
    std::optional<std::uint64_t> bodyLength;  // the bytes this answer announces
};

// The request an answer belongs to.
struct RequestFacts {
    bool first = true;                         // the download's first request
    std::uint64_t offset = 0;                  // 0: the whole file; else "Range: bytes=offset-"
    std::optional<std::uint64_t> knownLength;  // the file's length as earlier answers gave it
};

struct AnswerFacts {
    long status = 0;
    std::optional<std::uint64_t> contentLength;
    std::optional<std::string> contentRange;
};

AnswerDecision decideAnswer(const RequestFacts& request, const AnswerFacts& answer);

// The validator that If-Range carries: the first answer's ETag when it is a
// strong one (weak ones are not allowed there), else its Last-Modified date;
// empty when it had neither.
std::string resumeValidator(const std::optional<std::string>& etag, const std::optional<std::string>& lastModified);

// The request headers that ask for the file from `offset` on, provided it is
// still the file `validator` names (none: the length check is all there is,
// and the signature check catches a file replaced by one of equal length).
std::string rangeRequestHeaders(std::uint64_t offset, const std::string& validator);

// Whether a transfer still moves: a window that restarts whenever it has
// seen 60 KiB, so a transfer fails the pace once a window has lasted 60 s.
struct TransferPace {
    std::uint32_t windowStartTick = 0;
    std::uint64_t windowBytes = 0;
};

TransferPace startTransferPace(std::uint32_t now);
void recordTransfer(TransferPace& pace, std::uint64_t bytes, std::uint32_t now);
bool isTooSlow(const TransferPace& pace, std::uint32_t now);
// The time since the transfer last made progress (32-bit tick arithmetic).
std::uint32_t timeWithoutProgress(const TransferPace& pace, std::uint32_t now);

// How much the next read asks for: about a quarter second's worth at the
// speed measured last, between 8 KiB and 1 MiB, and at most twice the last
// read. A read returns only once it has all it asked for (or the body ends),
// so a slow transfer reads little at a time and is seen moving; a fast one
// reads large buffers, since every read costs a round trip through WinINet
// (under Wine, 1 MiB reads into reused buffers move a fast body two to three
// times as fast as 64 KiB reads). Growing step by step keeps one read served
// at once from WinINet's buffer, which looks endlessly fast, from asking for
// far more than the body brings in a quarter second. A transfer that drops
// at once from fast to a crawl may still leave a read unfinished past the
// time-out: that attempt breaks off and the download resumes with small reads.
std::uint32_t nextReadSize(std::uint64_t bytesPerSecond, std::uint32_t lastReadSize);

struct ResumeBudget {
    int resumesUsed = 0;
    std::uint32_t lostMs = 0;
};

// Counts `lostMs` (the time a failed attempt or send spent without
// progress) and returns the pause before the next attempt: 1 s, 2 s, ... for
// the 1st, 2nd, ... resume. None when the resumes are used up or the time
// lost, that pause included, would pass the allowance.
std::optional<std::uint32_t> nextResumePause(ResumeBudget& budget, std::uint32_t lostMs);

// Adds time lost without an attempt of the budget's own (the first
// request's failed sends and their pauses).
void countLostTime(ResumeBudget& budget, std::uint32_t lostMs);
