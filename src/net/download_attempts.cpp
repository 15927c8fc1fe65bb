/*
 * Turns each HTTP answer into a decision about the file being written, and works out the headers,
 * resume offsets and pauses of later attempts. decideAnswer first checks whether a part is being
 * downloaded, then the status and whether this is the first request. The ResumeBudget is the only
 * state, and the caller carries it. countLostTime and nextResumePause both add to its lost time,
 * but only nextResumePause spends a resume.
 */
#include "net/download_attempts.h"

#include "net/content_range.h"

namespace {

constexpr std::uint32_t resumePauseStepMs = 1000;

// An answer whose body is not read.
AnswerDecision withoutBody(AnswerUse use)
{
    AnswerDecision decision;
    decision.use = use;
    return decision;
}

AnswerDecision wholeFile(const AnswerFacts& answer)
{
    return {AnswerUse::writeFromStart, answer.contentLength, answer.contentLength};
}

// A 206 is used only when it carries exactly the part asked for, of the same
// file: a range that starts elsewhere, or a file of another length, would
// splice two files together.
AnswerDecision partOfFile(const RequestFacts& request, const AnswerFacts& answer)
{
    // An offset of 0 asked for no range, so a 206 here, or one without Content-Range, cannot be
    // placed in the file.
    if (request.offset == 0 || !answer.contentRange) return withoutBody(AnswerUse::startOver);
    const auto range = parseContentRange(*answer.contentRange);
    if (!range || range->first != request.offset) return withoutBody(AnswerUse::startOver);
    if (range->completeLength && request.knownLength && *range->completeLength != *request.knownLength) {
        return withoutBody(AnswerUse::startOver);
    }
    const auto fileLength = range->completeLength ? range->completeLength : request.knownLength;
    // With '*' as the length, the length from earlier answers is kept. For example, bytes
    // 500-999/1000 at offset 500 announces a body of 999 - 500 + 1 = 500 bytes.
    return {AnswerUse::continueAtOffset, fileLength, range->last - range->first + 1};
}

// The answer to a request for a part: exactly the bytes asked for, or
// nothing of it is used.
AnswerDecision partAnswer(const RequestFacts& request, const FilePart& part, const AnswerFacts& answer)
{
    if (answer.status == 206 && answer.contentRange) {
        const auto range = parseContentRange(*answer.contentRange);
        const std::uint64_t partEnd = part.start + part.length;
        // The range must start at the byte asked for inside the part and end within it. For a part
        // starting at 1000 of length 500, resumed at offset 100, it must start at 1100 and end
        // before 1500. A '*' length never equals the part's file length, so it fails.
        if (range && range->first == part.start + request.offset && range->last < partEnd &&
            range->completeLength == part.fileLength) {
            const AnswerUse use = request.offset == 0 ? AnswerUse::writeFromStart : AnswerUse::continueAtOffset;
            return {use, part.length, range->last - range->first + 1};
        }
        return withoutBody(AnswerUse::fail);
    }
    // This point is reached only without a usable range. A 200, a 206 lacking Content-Range, a
    // 416, or any status on the first request fails; anything else is retried.
    if (answer.status == 200 || answer.status == 206 || answer.status == 416 || request.first)
        return withoutBody(AnswerUse::fail);
    return withoutBody(AnswerUse::retry);
}

std::uint32_t saturatingAdd(std::uint32_t a, std::uint32_t b)
{
    // Unsigned addition wraps, so a sum below an operand shows overflow and is clamped to the
    // largest value.
    const std::uint32_t sum = a + b;
    return sum < a ? UINT32_MAX : sum;
}

}  // namespace

AnswerDecision decideAnswer(const RequestFacts& request, const AnswerFacts& answer)
{
    if (request.part) return partAnswer(request, *request.part, answer);
    if (answer.status == 200) return wholeFile(answer);
    if (request.first) return withoutBody(AnswerUse::fail);
    if (answer.status == 206) return partOfFile(request, answer);
    // The part asked for is not there (the file changed and shrank).
    if (answer.status == 416) return withoutBody(AnswerUse::startOver);
    return withoutBody(AnswerUse::retry);
}

std::string resumeValidator(const std::optional<std::string>& etag, const std::optional<std::string>& lastModified)
{
    if (etag && !etag->empty() && !etag->starts_with("W/")) return *etag;
    if (lastModified && !lastModified->empty()) return *lastModified;
    return {};
}

std::string rangeRequestHeaders(std::uint64_t offset, const std::string& validator)
{
    std::string headers = "Range: bytes=" + std::to_string(offset) + "-\r\n";
    if (!validator.empty()) headers += "If-Range: " + validator + "\r\n";
    return headers;
}

std::string partRequestHeaders(const FilePart& part, std::uint64_t offset, const std::string& validator)
{
    // The last byte is inclusive: start 1000 and length 500 give bytes=1000-1499, with the offset
    // added to the first number when resuming.
    const std::uint64_t last = part.start + part.length - 1;
    std::string headers = "Range: bytes=" + std::to_string(part.start + offset) + "-" + std::to_string(last) + "\r\n";
    if (offset > 0 && !validator.empty()) headers += "If-Range: " + validator + "\r\n";
    return headers;
}

std::uint64_t resumeOffsetAfter(AttemptEnd end, std::uint64_t fileSize)
{
    return end == AttemptEnd::brokenOff ? fileSize : 0;
}

bool leavesBodyUnread(AttemptEnd end)
{
    return end == AttemptEnd::stoppedByCallback || end == AttemptEnd::startOver || end == AttemptEnd::writeFailed;
}

std::optional<std::uint32_t> nextResumePause(ResumeBudget& budget, std::uint32_t lostMs)
{
    countLostTime(budget, lostMs);
    if (budget.resumesUsed >= maximumResumes) return std::nullopt;
    // Pauses grow linearly, so the third resume waits 3000 ms. The pause counts as lost time
    // before the allowance check: with 58 s already lost, a 3 s pause gives 61 s and no resume.
    const std::uint32_t pause = resumePauseStepMs * static_cast<std::uint32_t>(budget.resumesUsed + 1);
    const std::uint32_t lostWithPause = saturatingAdd(budget.lostMs, pause);
    if (lostWithPause > lostTimeAllowanceMs) return std::nullopt;
    ++budget.resumesUsed;
    budget.lostMs = lostWithPause;
    return pause;
}

void countLostTime(ResumeBudget& budget, std::uint32_t lostMs)
{
    budget.lostMs = saturatingAdd(budget.lostMs, lostMs);
}
