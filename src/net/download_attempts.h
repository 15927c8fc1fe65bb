#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The rules by which a download survives a broken connection: what an answer
// means for the file being written, what follows an attempt, and how long
// Setup keeps trying (when a transfer counts as stalled is
// net/transfer_pace.h). Portable, so every rule is tested with made-up
// answers and ticks.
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

// A part of a file on the server, downloaded as a file of its own: bytes
// `start` to `start + length - 1` of a file that must be `fileLength` long.
struct FilePart {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    std::uint64_t fileLength = 0;
};

// The request an answer belongs to.
struct RequestFacts {
    bool first = true;                         // the download's first request
    std::uint64_t offset = 0;                  // 0: the whole file; else "Range: bytes=offset-"
    std::optional<std::uint64_t> knownLength;  // the file's length as earlier answers gave it
    // Set when the download is of a part only; `offset` then counts from the
    // part's start, and every request asks for the rest of the part.
    std::optional<FilePart> part;
};

struct AnswerFacts {
    long status = 0;
    std::optional<std::uint64_t> contentLength;
    std::optional<std::string> contentRange;
};

// For a part, only a 206 that carries exactly the bytes asked for, of a
// file of the part's file length, is used (its lengths are the part's); any
// other answer with a body fails the download, a 200 too: a server that
// ignores ranges would send the whole file where a part was asked for.
// Without a body it is a failed attempt, as for a whole file.
AnswerDecision decideAnswer(const RequestFacts& request, const AnswerFacts& answer);

// The validator that If-Range carries: the first answer's ETag when it is a
// strong one (weak ones are not allowed there), else its Last-Modified date;
// empty when it had neither.
std::string resumeValidator(const std::optional<std::string>& etag, const std::optional<std::string>& lastModified);

// The request headers that ask for the file from `offset` on, provided it is
// still the file `validator` names (none: the length check is all there is,
// and the signature check catches a file replaced by one of equal length).
std::string rangeRequestHeaders(std::uint64_t offset, const std::string& validator);

// The request headers that ask for the rest of a part from `offset` (from
// the part's start) to its end, one range per request: "Range:
// bytes=FIRST-LAST", and If-Range when resuming with a validator.
std::string partRequestHeaders(const FilePart& part, std::uint64_t offset, const std::string& validator);

// How an attempt (one request and its answer) ended.
enum class AttemptEnd {
    complete,           // the whole file is written
    stoppedByCallback,  // the progress callback asked to stop
    startOver,          // the answer was not the part asked for: ask for the whole file
    brokenOff,          // no answer, no file this time, or a body that stopped, fell silent or crawled
    writeFailed,        // the file could not be written
};

struct AttemptResult {
    AttemptEnd end = AttemptEnd::brokenOff;
    std::uint32_t lostMs = 0;  // how long the attempt went without progress before it broke off
};

// The offset the next request asks from after an attempt that ended so and
// left `fileSize` bytes in the file: 0 for the whole file again.
std::uint64_t resumeOffsetAfter(AttemptEnd end, std::uint64_t fileSize);

// Whether an attempt that ended so leaves its body still arriving, so that
// its request is let go of rather than closed (closing it would wait for the
// body's end, which may never come).
bool leavesBodyUnread(AttemptEnd end);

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
