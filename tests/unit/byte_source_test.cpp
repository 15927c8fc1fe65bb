/*
 * Tests the byte sources. readWholeSource must join whatever pieces a source gives, and
 * memorySource and fileSource give a short count at the end, then zero on every later call.
 * fileSource opens its file only at the first read, and throwReadFailure raises the same
 * std::ios_base::failure text that a failing ifstream raises.
 */
#include "common/byte_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ios>

#include "test_paths.h"

namespace {

Bytes counting(std::size_t size)
{
    Bytes bytes(size);
    // Byte i is (i * 13 + 5) cut to 8 bits, so neighbouring bytes differ and a dropped or repeated
    // byte changes the comparison.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return bytes;
}

// Gives at most `step` bytes a call, as a file read in small pieces would.
ByteSource inSteps(const Bytes& bytes, std::size_t step)
{
    const ByteSource whole = memorySource(bytes);
    // Each request is cut to step bytes before it reaches the memory source, so the caller gets
    // short reads well before the end.
    return [whole, step](std::uint8_t* buffer, std::size_t size) { return whole(buffer, std::min(size, step)); };
}

TEST(ReadWholeSource, GivesEveryByteInOrderHoweverTheSourceCutsThem)
{
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t step;
    } const cases[] = {
        {"empty", 0, 1},
        {"one byte at a time", 1000, 1},
        {"beyond one read of the reader", 200 * 1024 + 3, 1 << 20},
        {"uneven pieces", 70000, 4097},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = counting(c.size);
        // In the empty case the source gives 0 at once and the result must be empty.
        EXPECT_EQ(readWholeSource(inSteps(bytes, c.step)), bytes);
    }
}

TEST(MemorySource, EndsWithZeroAndStaysAtTheEnd)
{
    const Bytes bytes = counting(10);
    const ByteSource source = memorySource(bytes);
    std::uint8_t buffer[8];
    EXPECT_EQ(source(buffer, 8), 8u);
    EXPECT_EQ(source(buffer, 8), 2u);
    // The second read writes bytes 8 and 9 to the start of the buffer, so buffer[1] holds the last
    // byte.
    EXPECT_EQ(buffer[1], bytes[9]);
    EXPECT_EQ(source(buffer, 8), 0u);
    EXPECT_EQ(source(buffer, 8), 0u);
}

TEST(FileSource, GivesTheFileInPiecesThenEndsWithZero)
{
    TempDir scratch;
    const Bytes bytes = counting(70000);
    writeAll(scratch / "file.bin", bytes);
    const ByteSource source = fileSource(scratch / "file.bin");
    Bytes read;
    std::uint8_t buffer[4096];
    // 70000 is not a multiple of 4096, so the last read is short before the zero.
    for (std::size_t got; (got = source(buffer, sizeof buffer)) != 0;) read.insert(read.end(), buffer, buffer + got);
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(source(buffer, sizeof buffer), 0u);
}

TEST(FileSource, OpensAtTheFirstReadAndRaisesTheStreamFailureForAMissingFile)
{
    TempDir scratch;
    const ByteSource source = fileSource(scratch / "later.bin");
    // The file is written only after the source is made, and the first read still returns its 3
    // bytes, so opening waits for the first call.
    writeAll(scratch / "later.bin", counting(3));
    std::uint8_t buffer[8];
    EXPECT_EQ(source(buffer, sizeof buffer), 3u);

    const ByteSource missing = fileSource(scratch / "missing.bin");
    EXPECT_THROW(missing(buffer, sizeof buffer), std::ios_base::failure);
}

TEST(ThrowReadFailure, RaisesWhatAFailingFileStreamRaises)
{
    std::string streamText;
    try {
        std::ifstream missing("no such file", std::ios::binary);
        // Turning on exceptions for a stream that has already failed to open throws at once, which
        // gives the library's own message to compare with.
        missing.exceptions(std::ios::failbit | std::ios::badbit);
    } catch (const std::ios_base::failure& error) {
        streamText = error.what();
    }
    ASSERT_FALSE(streamText.empty());
    try {
        throwReadFailure();
    } catch (const std::ios_base::failure& error) {
        EXPECT_EQ(std::string(error.what()), streamText);
    }
}

}  // namespace
