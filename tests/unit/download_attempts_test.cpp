#include "net/content_range.h"
#include "net/download_attempts.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using Length = std::optional<std::uint64_t>;

struct ContentRangeCase {
    const char* name;
    const char* value;
    std::optional<ContentRange> range;
};

bool operator==(const ContentRange& a, const ContentRange& b)
{
    return a.first == b.first && a.last == b.last && a.completeLength == b.completeLength;
}

class ParseContentRange : public testing::TestWithParam<ContentRangeCase> {};

TEST_P(ParseContentRange, ReadsOnlyAWellFormedByteRange)
{
    const auto range = parseContentRange(GetParam().value);
    ASSERT_EQ(range.has_value(), GetParam().range.has_value());
    if (range) {
        EXPECT_TRUE(*range == *GetParam().range);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseContentRange,
    testing::Values(
        ContentRangeCase{"rest", "bytes 100-199/200", ContentRange{100, 199, 200}},
        ContentRangeCase{"unknownLength", "bytes 0-9/*", ContentRange{0, 9, std::nullopt}},
        ContentRangeCase{"unitInCapitals", "Bytes 5-5/6", ContentRange{5, 5, 6}},
        ContentRangeCase{"largest", "bytes 0-18446744073709551614/18446744073709551615",
                         ContentRange{0, 18446744073709551614u, 18446744073709551615u}},
        ContentRangeCase{"pastSixtyFourBits", "bytes 0-1/18446744073709551616", std::nullopt},
        ContentRangeCase{"refusedRange", "bytes */200", std::nullopt},
        ContentRangeCase{"endsBeforeItStarts", "bytes 9-5/20", std::nullopt},
        ContentRangeCase{"endsBeyondTheLength", "bytes 0-200/200", std::nullopt},
        ContentRangeCase{"otherUnit", "items 0-1/2", std::nullopt},
        ContentRangeCase{"noSpace", "bytes0-1/2", std::nullopt},
        ContentRangeCase{"signedNumber", "bytes -1-5/10", std::nullopt},
        ContentRangeCase{"trailingText", "bytes 0-1/2 ", std::nullopt},
        ContentRangeCase{"missingLength", "bytes 0-1/", std::nullopt},
        ContentRangeCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- What an answer is good for ------------------------------------------

struct AnswerCase {
    const char* name;
    RequestFacts request;
    AnswerFacts answer;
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

const RequestFacts firstRequest{true, 0, std::nullopt};
const RequestFacts resumeAt1000{false, 1000, 5000};
const RequestFacts resumeWithoutLength{false, 1000, std::nullopt};
const RequestFacts askAgainForAll{false, 0, 5000};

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

// ---- Asking for the rest ----------------------------------------------------

struct ValidatorCase {
    const char* name;
    std::optional<std::string> etag;
    std::optional<std::string> lastModified;
    std::string validator;
};

class ResumeValidator : public testing::TestWithParam<ValidatorCase> {};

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
    EXPECT_EQ(rangeRequestHeaders(1048576, "\"abc\""), "Range: bytes=1048576-\r\nIf-Range: \"abc\"\r\n");
    EXPECT_EQ(rangeRequestHeaders(7, ""), "Range: bytes=7-\r\n");
}

// ---- Pace ---------------------------------------------------------------------

TEST(TransferPace, FailsAfterAMinuteBelowOneKibPerSecond)
{
    TransferPace pace = startTransferPace(1000);
    recordTransfer(pace, 30 * 1024, 20000);
    recordTransfer(pace, 29 * 1024, 60000);
    EXPECT_FALSE(isTooSlow(pace, 60999));
    EXPECT_TRUE(isTooSlow(pace, 61000));  // 59 KiB in 60 s
    EXPECT_EQ(timeWithoutProgress(pace, 61000), 60000u);
}

TEST(TransferPace, EachSixtyKibStartsANewMinute)
{
    TransferPace pace = startTransferPace(0);
    recordTransfer(pace, 60 * 1024, 50000);
    EXPECT_EQ(timeWithoutProgress(pace, 50000), 0u);
    EXPECT_FALSE(isTooSlow(pace, 109999));
    recordTransfer(pace, 1, 109999);
    EXPECT_TRUE(isTooSlow(pace, 110000));
}

TEST(TransferPace, SurvivesTheTickCounterWrapping)
{
    TransferPace pace = startTransferPace(0xFFFFF000u);
    EXPECT_FALSE(isTooSlow(pace, 0x00001000u));  // 8 s later
    EXPECT_EQ(timeWithoutProgress(pace, 0x00001000u), 0x2000u);
}

TEST(NextReadSize, AQuarterSecondAtTheLastSpeedGrowingAtMostTwofoldWithinEightKibAndOneMib)
{
    struct Case {
        const char* what;
        std::uint64_t bytesPerSecond;
        std::uint32_t lastReadSize;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"nothing measured yet", 0, 0, 8192},
        {"the first read, however fast its start", UINT64_MAX, 0, 8192},
        {"a crawl: a little at a time", 1024, 65536, 8192},
        {"a quarter second's worth", 100000, 65536, 25000},
        {"a quarter second at 1 MiB/s", 1u << 20, 262144, 262144},
        {"a read served at once from WinINet's buffer grows the next one twofold only", UINT64_MAX, 16384, 32768},
        {"fast: large buffers", 10u << 20, 1048576, 1048576},
        {"never past 1 MiB", UINT64_MAX, 1048576, 1048576},
        {"a slower body shrinks the read at once", 40000, 1048576, 10000},
    };
    for (const Case& c : cases) EXPECT_EQ(nextReadSize(c.bytesPerSecond, c.lastReadSize), c.expected) << c.what;
}

TEST(NextReadSize, AFastBodyReachesWholeMebibytesWithinAFewReads)
{
    std::uint32_t size = 0;
    std::uint64_t readBeforeFullSize = 0;
    int reads = 0;
    while ((size = nextReadSize(UINT64_MAX, size)) < 1048576u) {
        readBeforeFullSize += size;
        ++reads;
    }
    EXPECT_EQ(reads, 7);                      // 8, 16, ... 512 KiB
    EXPECT_EQ(readBeforeFullSize, 1040384u);      // less than a mebibyte read small
}

// ---- How long Setup keeps trying --------------------------------------------

TEST(ResumeBudget, FiveResumesWithGrowingPausesWhileNothingIsLost)
{
    ResumeBudget budget;
    for (std::uint32_t expected : {1000u, 2000u, 3000u, 4000u, 5000u}) {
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
    countLostTime(budget, 57000);  // two sends that timed out, and their pauses
    EXPECT_EQ(nextResumePause(budget, 1000), 1000u);
    EXPECT_EQ(nextResumePause(budget, 0), std::nullopt);  // 57 + 1 + 1 + 2 > 60 s
}

}  // namespace
