/*
 * Pins down the decisions behind a resumable download: what to do with each HTTP answer given what
 * was asked, which headers ask for the rest of a file or of one part, where the next attempt
 * starts, and how long resuming goes on. decideAnswer is driven by tables of request and answer
 * facts, and the header and attempt-end helpers are checked with direct calls. ResumeBudget is the
 * one piece with state: each nextResumePause call uses up a resume and adds lost time and pause to
 * a running total, so one budget must be carried across every attempt of a download.
 */
#include "net/download_attempts.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using Length = std::optional<std::uint64_t>;

// ---- What an answer is good for ------------------------------------------

struct AnswerCase {
    const char* name;
    RequestFacts request;
    AnswerFacts answer;
    // Every row whose use is fail, startOver or retry expects both lengths empty.
    AnswerUse use;
    Length fileLength;
    Length bodyLength;
};

class DecideAnswer : public testing::TestWithParam<AnswerCase> {};

TEST_P(DecideAnswer, UsesOnlyTheBytesThatContinueTheSameFile)
{
    const AnswerDecision decision = decideAnswer(GetParam().request, GetParam().answer);
    EXPECT_EQ(decision.use, GetParam().use);
    EXPECT_EQ(decision.fileLength, GetParam().fileLength);
    EXPECT_EQ(decision.bodyLength, GetParam().bodyLength);
}

// Request facts, in order: a flag set here only on firstRequest and firstOfPart, the offset the
// answer must continue from, a known length and the part fetched; askAgainForAll holds no bytes
// but is not a first request, so a 206 to it starts over.
const RequestFacts firstRequest{true, 0, std::nullopt, std::nullopt};
const RequestFacts resumeAt1000{false, 1000, 5000, std::nullopt};
const RequestFacts resumeWithoutLength{false, 1000, std::nullopt, std::nullopt};
const RequestFacts askAgainForAll{false, 0, 5000, std::nullopt};

// A resume at 1000 of a 5000-byte file takes only a 206 whose range starts at 1000 with total 5000
// or '*', giving fileLength 5000 and the answer's body length; a start of 999 or a total of 7000
// starts over, and a 200 is written from the start with its own length. On a first request a 206
// or 404 fails, while a 404 on a resume is retried.
INSTANTIATE_TEST_SUITE_P(
    Table, DecideAnswer,
    testing::Values(
        AnswerCase{"firstWhole", firstRequest, {200, 5000, std::nullopt}, AnswerUse::writeFromStart, 5000, 5000},
        AnswerCase{"firstWithoutLength", firstRequest, {200, std::nullopt, std::nullopt}, AnswerUse::writeFromStart,
                   std::nullopt, std::nullopt},
        AnswerCase{"firstNotFound", firstRequest, {404, 9, std::nullopt}, AnswerUse::fail, std::nullopt, std::nullopt},
        AnswerCase{"firstPartial", firstRequest, {206, 10, "bytes 0-9/10"}, AnswerUse::fail, std::nullopt, std::nullopt},
        AnswerCase{"resumedAsAsked", resumeAt1000, {206, 4000, "bytes 1000-4999/5000"}, AnswerUse::continueAtOffset,
                   5000, 4000},
        AnswerCase{"resumedWithoutLengthInRange", resumeAt1000, {206, 4000, "bytes 1000-4999/*"},
                   AnswerUse::continueAtOffset, 5000, 4000},
        AnswerCase{"lengthLearntFromRange", resumeWithoutLength, {206, 4000, "bytes 1000-4999/5000"},
                   AnswerUse::continueAtOffset, 5000, 4000},
        AnswerCase{"shorterRangeThanAsked", resumeAt1000, {206, 1000, "bytes 1000-1999/5000"},
                   AnswerUse::continueAtOffset, 5000, 1000},
        AnswerCase{"rangeIgnored", resumeAt1000, {200, 5000, std::nullopt}, AnswerUse::writeFromStart, 5000, 5000},
        AnswerCase{"fileChangedWholeAgain", resumeAt1000, {200, 7000, std::nullopt}, AnswerUse::writeFromStart, 7000,
                   7000},
        AnswerCase{"rangeStartsElsewhere", resumeAt1000, {206, 4000, "bytes 999-4999/5000"}, AnswerUse::startOver, std::nullopt, std::nullopt},
        AnswerCase{"rangeOfAnotherFile", resumeAt1000, {206, 6000, "bytes 1000-6999/7000"}, AnswerUse::startOver, std::nullopt, std::nullopt},
        AnswerCase{"rangeUnreadable", resumeAt1000, {206, 4000, "bytes 1000-"}, AnswerUse::startOver, std::nullopt, std::nullopt},
        AnswerCase{"rangeMissing", resumeAt1000, {206, 4000, std::nullopt}, AnswerUse::startOver, std::nullopt, std::nullopt},
        AnswerCase{"partialToAPlainRequest", askAgainForAll, {206, 10, "bytes 0-9/5000"}, AnswerUse::startOver, std::nullopt, std::nullopt},
        AnswerCase{"rangeNotSatisfiable", resumeAt1000, {416, 0, "bytes */900"}, AnswerUse::startOver, std::nullopt, std::nullopt},
        AnswerCase{"serverErrorOnResume", resumeAt1000, {503, 10, std::nullopt}, AnswerUse::retry, std::nullopt, std::nullopt},
        AnswerCase{"notFoundOnResume", resumeAt1000, {404, 10, std::nullopt}, AnswerUse::retry, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A part of a file: bytes 1000 to 1499 of a file of 5000. Only the bytes asked
// for, of a file of that length, are ever written; a whole file in answer is
// a server that ignores ranges.
const FilePart part{1000, 500, 5000};
// For a part the length is the part's 500 bytes, so a resume at 200 asks for file bytes 1200 to
// 1499.
const RequestFacts firstOfPart{true, 0, 500, part};
const RequestFacts partResumedAt200{false, 200, 500, part};

// A part never starts over: a 200, another total, a '*' total, a start other than 1000 plus the
// offset, an end past 1499, a missing range and a 416 all fail, and only the 503 is retried. A
// shorter range is still written, with fileLength 500 and bodyLength 100.
INSTANTIATE_TEST_SUITE_P(
    Parts, DecideAnswer,
    testing::Values(
        AnswerCase{"partAsAsked", firstOfPart, {206, 500, "bytes 1000-1499/5000"}, AnswerUse::writeFromStart, 500, 500},
        AnswerCase{"partShorterThanAsked", firstOfPart, {206, 100, "bytes 1000-1099/5000"}, AnswerUse::writeFromStart,
                   500, 100},
        AnswerCase{"partResumedAsAsked", partResumedAt200, {206, 300, "bytes 1200-1499/5000"},
                   AnswerUse::continueAtOffset, 500, 300},
        AnswerCase{"rangesIgnored", firstOfPart, {200, 5000, std::nullopt}, AnswerUse::fail, std::nullopt, std::nullopt},
        AnswerCase{"rangesIgnoredOnResume", partResumedAt200, {200, 5000, std::nullopt}, AnswerUse::fail, std::nullopt,
                   std::nullopt},
        AnswerCase{"partOfAnotherFile", firstOfPart, {206, 500, "bytes 1000-1499/6000"}, AnswerUse::fail, std::nullopt,
                   std::nullopt},
        AnswerCase{"partOfAFileOfUntoldLength", firstOfPart, {206, 500, "bytes 1000-1499/*"}, AnswerUse::fail,
                   std::nullopt, std::nullopt},
        AnswerCase{"partStartingElsewhere", firstOfPart, {206, 501, "bytes 999-1499/5000"}, AnswerUse::fail, std::nullopt,
                   std::nullopt},
        AnswerCase{"partRunningPastItsEnd", firstOfPart, {206, 4000, "bytes 1000-4999/5000"}, AnswerUse::fail,
                   std::nullopt, std::nullopt},
        AnswerCase{"partWithoutRange", firstOfPart, {206, 500, std::nullopt}, AnswerUse::fail, std::nullopt,
                   std::nullopt},
        AnswerCase{"partNotThere", partResumedAt200, {416, 0, "bytes */900"}, AnswerUse::fail, std::nullopt,
                   std::nullopt},
        AnswerCase{"partNotFound", firstOfPart, {404, 9, std::nullopt}, AnswerUse::fail, std::nullopt, std::nullopt},
        AnswerCase{"serverErrorOnPartResume", partResumedAt200, {503, 10, std::nullopt}, AnswerUse::retry,
                   std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Asking for the rest ----------------------------------------------------

TEST(PartRequestHeaders, AskForOneRangeToThePartsEnd)
{
    // The range ends at the part's start plus length minus one (1000 + 500 - 1 = 1499); at offset
    // 0 no If-Range is sent even with a validator, and an empty validator leaves it out at any
    // offset.
    EXPECT_EQ(partRequestHeaders(part, 0, "\"abc\""), "Range: bytes=1000-1499\r\n");
    EXPECT_EQ(partRequestHeaders(part, 200, "\"abc\""), "Range: bytes=1200-1499\r\nIf-Range: \"abc\"\r\n");
    EXPECT_EQ(partRequestHeaders(part, 200, ""), "Range: bytes=1200-1499\r\n");
    EXPECT_EQ(partRequestHeaders({0, 1, 1}, 0, ""), "Range: bytes=0-0\r\n");
}

struct ValidatorCase {
    const char* name;
    std::optional<std::string> etag;
    std::optional<std::string> lastModified;
    std::string validator;
};

class ResumeValidator : public testing::TestWithParam<ValidatorCase> {};

// A strong ETag wins over the date; one beginning with W/ is weak and gives way to Last-Modified,
// and a weak ETag alone yields an empty validator, which the header helpers take as no If-Range.
TEST_P(ResumeValidator, PrefersAStrongETag)
{
    EXPECT_EQ(resumeValidator(GetParam().etag, GetParam().lastModified), GetParam().validator);
}

const std::string date = "Tue, 10 Dec 2024 08:00:00 GMT";

INSTANTIATE_TEST_SUITE_P(
    Table, ResumeValidator,
    testing::Values(ValidatorCase{"strongETag", "\"3e8-1f\"", date, "\"3e8-1f\""},
                    ValidatorCase{"weakETagGivesTheDate", "W/\"3e8-1f\"", date, date},
                    ValidatorCase{"onlyTheDate", std::nullopt, date, date},
                    ValidatorCase{"onlyAWeakETag", "W/\"x\"", std::nullopt, ""},
                    ValidatorCase{"neither", std::nullopt, std::nullopt, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RangeRequestHeaders, AskForTheRestOfTheSameFile)
{
    // The rest of a whole file is an open-ended range from the offset; If-Range follows only a
    // non-empty validator.
    EXPECT_EQ(rangeRequestHeaders(1048576, "\"abc\""), "Range: bytes=1048576-\r\nIf-Range: \"abc\"\r\n");
    EXPECT_EQ(rangeRequestHeaders(7, ""), "Range: bytes=7-\r\n");
}

// ---- What follows an attempt -----------------------------------------------

TEST(AttemptEnd, ABrokenOffBodyGoesOnFromTheFilesEndAndAnotherPartStartsOver)
{
    // Only a body that broke off keeps what was written, so the next request resumes at the 700
    // bytes held; a startOver goes back to 0.
    EXPECT_EQ(resumeOffsetAfter(AttemptEnd::brokenOff, 700), 700u);
    EXPECT_EQ(resumeOffsetAfter(AttemptEnd::startOver, 700), 0u);
}

TEST(AttemptEnd, ARequestWhoseBodyMayStillArriveIsLetGoOf)
{
    struct Case {
        const char* what;
        AttemptEnd end;
        bool bodyLeftUnread;
    };
    const Case cases[] = {
        {"a stop asked for", AttemptEnd::stoppedByCallback, true},
        {"an answer of another part", AttemptEnd::startOver, true},
        {"a failed write", AttemptEnd::writeFailed, true},
        {"a complete body", AttemptEnd::complete, false},
        {"a body that broke off (its reading is given up on by itself)", AttemptEnd::brokenOff, false},
    };
    // The request is let go of in the three ends that quit while body bytes may still be arriving.
    for (const Case& c : cases) EXPECT_EQ(leavesBodyUnread(c.end), c.bodyLeftUnread) << c.what;
}

// ---- How long Setup keeps trying --------------------------------------------

TEST(ResumeBudget, FiveResumesWithGrowingPausesWhileNothingIsLost)
{
    ResumeBudget budget;
    for (std::uint32_t expected : {1000u, 2000u, 3000u, 4000u, 5000u}) {
        // With nothing lost the pauses run 1000 to 5000 ms in steps of 1000, and the sixth request
        // is refused.
        EXPECT_EQ(nextResumePause(budget, 0), expected);
    }
    EXPECT_EQ(nextResumePause(budget, 0), std::nullopt);
}

struct LossCase {
    const char* name;
    std::vector<std::uint32_t> lostPerFailure;  // the time each failed attempt went without progress
    int resumesGranted;
};

class ResumeBudgetLoss : public testing::TestWithParam<LossCase> {};

TEST_P(ResumeBudgetLoss, EndsOnceAMinuteHasBeenLost)
{
    ResumeBudget budget;
    int granted = 0;
    for (const std::uint32_t lost : GetParam().lostPerFailure) {
        if (!nextResumePause(budget, lost)) break;
        ++granted;
    }
    EXPECT_EQ(granted, GetParam().resumesGranted);
}

// Lost time and granted pauses add up: {30000, 26000, 0} grants 1000 at 31 s and 2000 at 59 s,
// then refuses 3000 that would reach 62 s; a first loss of 60000 is refused at once since its
// pause would pass the minute. A loss near the 32-bit maximum uses the budget up rather than being
// read as small.
INSTANTIATE_TEST_SUITE_P(
    Table, ResumeBudgetLoss,
    testing::Values(LossCase{"crawlingFirstAttempt", {60000}, 0},
                    LossCase{"silenceAfterProgress", {30000, 30000}, 1},
                    LossCase{"silenceThatJustFits", {30000, 26000, 0}, 2},  // 30 + 1 + 26 + 2 = 59 s
                    LossCase{"resetsLoseNothing", {5, 5, 5, 5, 5, 5}, 5},
                    LossCase{"tickWrapGarbageIsNoLoophole", {0xFFFFFFFFu, 0}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResumeBudget, TimeLostBeforeTheFirstAnswerCounts)
{
    ResumeBudget budget;
    // countLostTime adds to the total without using up a resume, so the next call still grants the
    // first, 1000 ms pause.
    countLostTime(budget, 57000);  // two sends that timed out, and their pauses
    EXPECT_EQ(nextResumePause(budget, 1000), 1000u);
    EXPECT_EQ(nextResumePause(budget, 0), std::nullopt);  // 57 + 1 + 1 + 2 > 60 s
}

}  // namespace
