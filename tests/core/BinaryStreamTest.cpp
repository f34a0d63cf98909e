/*
 * Tests CMemory and CBinaryStream. MakeMemory zero-fills or copies, and windows share one array
 * with a parent buffer. Write grows a list of chunks, Flatten joins them into one buffer that also
 * becomes the read buffer, and Attach and Reset clear the stream. Read returns false on success;
 * it returns true when it cannot supply every byte asked for, leaving the position and the output
 * as they were.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <numeric>
#include <ostream>
#include <vector>

#include "core/BinaryStream.h"
#include "core/Memory.h"

namespace {

// These are the chunks' capacities, not the bytes written into them: a 10-byte write shows as
// 1024.
std::vector<uint32_t> ChunkSizes(const CBinaryStream& stream) {
    std::vector<uint32_t> sizes;
    for (const auto& chunk : stream.GetChunks())
        sizes.push_back(chunk->GetSize());
    return sizes;
}

std::vector<uint8_t> BytesOf(const MemoryPtr& memory) {
    return {memory->GetData(), memory->GetData() + memory->GetSize()};
}

} // namespace

TEST(Memory, MakeMemoryIsZeroFilledAndCopies) {
    auto zeros = MakeMemory(16);
    EXPECT_EQ(BytesOf(zeros), std::vector<uint8_t>(16, 0));
    const uint8_t source[] = {1, 2, 3};
    auto copy = MakeMemory(source, 3);
    EXPECT_EQ(BytesOf(copy), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_NE(copy->GetData(), source);
}

TEST(Memory, WindowsShareOneArray) {
    auto whole = MakeMemory(8);
    // A 4-byte window at offset 3 of the whole buffer's array. A write through it shows in the
    // whole buffer.
    CMemory window(whole->GetArray(), 3, 4);
    window.GetData()[0] = 0x7F;
    EXPECT_EQ(whole->GetData()[3], 0x7F);
    window.Shrink(10); // never grows
    EXPECT_EQ(window.GetSize(), 4u);
    window.Shrink(2);
    EXPECT_EQ(window.GetSize(), 2u);
}

struct ChunkCase {
    std::vector<size_t> writes;
    std::vector<uint32_t> chunks;
};

void PrintTo(const ChunkCase& c, std::ostream* out) {
    *out << "writes";
    for (size_t n : c.writes)
        *out << " " << n;
}

class ChunkGrowth : public ::testing::TestWithParam<ChunkCase> {};

// A new chunk is the largest of twice the previous chunk, the bytes still to write, and 1024.
// Writes of 1024, 2048 and 1 give 1024, 2048 and 4096, not 6144, so it is the last chunk that
// doubles, not the total.
TEST_P(ChunkGrowth, NewChunkDoublesTheUsedPartRaisedToTheWriteAndTheMinimum) {
    CBinaryStream stream;
    size_t total = 0;
    uint8_t next = 0;
    for (size_t n : GetParam().writes) {
        std::vector<uint8_t> bytes(n);
        for (auto& b : bytes)
            b = next++;
        stream.Write(bytes.data(), n);
        total += n;
    }
    EXPECT_EQ(ChunkSizes(stream), GetParam().chunks);
    // The position counts every byte written.
    EXPECT_EQ(stream.position, total);
    // Whatever the chunking, the bytes come out whole and in order.
    auto flat = stream.Flatten();
    ASSERT_TRUE(flat);
    ASSERT_EQ(flat->GetSize(), total);
    for (size_t i = 0; i < total; ++i)
        ASSERT_EQ(flat->GetData()[i], uint8_t(i)) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Writes, ChunkGrowth,
    ::testing::Values(ChunkCase{{10}, {1024}}, ChunkCase{{3000}, {3000}}, ChunkCase{{1024, 1}, {1024, 2048}},
                      // The write that overflows a chunk fills it first.
                      ChunkCase{{1000, 100}, {1024, 2048}}, ChunkCase{{3000, 1}, {3000, 6000}},
                      ChunkCase{{1024, 2048, 1}, {1024, 2048, 4096}}, ChunkCase{{1024, 5000}, {1024, 5000}}));

TEST(BinaryStream, FlattenJoinsWritesAndBecomesTheReadBuffer) {
    CBinaryStream stream;
    const uint8_t first[] = {1, 2, 3, 4, 5};
    const uint8_t second[] = {6, 7, 8, 9, 10, 11, 12};
    stream.Write(first, 5);
    stream.WriteBytes(second, 7);
    auto flat = stream.Flatten();
    ASSERT_TRUE(flat);
    std::vector<uint8_t> expected(12);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(BytesOf(flat), expected);
    EXPECT_EQ(stream.GetReadBuffer(), flat);
    // The chunks and the position stay: a later Flatten yields the same bytes.
    EXPECT_EQ(stream.position, 12u);
    // After Flatten the chunk list holds just the one joined buffer of 12 bytes.
    EXPECT_EQ(ChunkSizes(stream), std::vector<uint32_t>{12});
    auto again = stream.Flatten();
    // Each Flatten returns a new buffer rather than the one it made before.
    EXPECT_NE(again, flat);
    EXPECT_EQ(BytesOf(again), expected);
}

TEST(BinaryStream, FlattenOfNothingIsEmpty) {
    CBinaryStream stream;
    // Nothing written, or a zero-byte write, flattens to a null buffer.
    EXPECT_FALSE(stream.Flatten());
    stream.Write("", 0);
    EXPECT_FALSE(stream.Flatten());
}

TEST(BinaryStream, ReadsAreAllOrNothing) {
    CBinaryStream stream;
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7};
    stream.Attach(MakeMemory(bytes, 7));
    uint8_t out[4] = {9, 9, 9, 9};
    // Four of the seven bytes are available, so the read succeeds and moves the position to 4.
    EXPECT_FALSE(stream.Read(out, 4));
    EXPECT_EQ(stream.position, 4u);
    EXPECT_EQ(stream.Remaining(), 3u);
    uint8_t more[4] = {9, 9, 9, 9};
    // Only 3 bytes remain, so the read fails and neither the position nor the output changes.
    EXPECT_TRUE(stream.Read(more, 4)); // 3 left
    EXPECT_EQ(stream.position, 4u);
    EXPECT_EQ(more[0], 9);
    EXPECT_FALSE(stream.Read(more, 3));
    EXPECT_EQ(more[2], 7);
    EXPECT_EQ(stream.Remaining(), 0u);
    // A zero-byte read at the end succeeds, and a read of one byte there fails.
    EXPECT_FALSE(stream.Read(more, 0));
    EXPECT_TRUE(stream.Read(more, 1));
}

TEST(BinaryStream, HugeReadLengthsAndPositionsDoNotWrap) {
    CBinaryStream stream;
    stream.Attach(MakeMemory(16));
    stream.position = 8;
    uint8_t out[1] = {9};
    // position + n would wrap to a small number for these lengths.
    for (size_t n : {size_t(UINT32_MAX), size_t(UINT32_MAX) - 7, std::numeric_limits<size_t>::max() - 3}) {
        EXPECT_TRUE(stream.Read(out, n)) << n;
        EXPECT_EQ(stream.position, 8u);
    }
    stream.position = UINT32_MAX; // set past the end by a seek
    EXPECT_EQ(stream.Remaining(), 0u);
    // Past the end, a read fails and leaves the output untouched.
    EXPECT_TRUE(stream.Read(out, 1));
    EXPECT_EQ(out[0], 9);
}

TEST(BinaryStream, ReadWithoutBufferCopiesNothing) {
    CBinaryStream stream;
    uint8_t out = 5;
    // With no buffer attached there is nothing to read, so a one-byte read fails.
    EXPECT_TRUE(stream.Read(&out, 1));
    EXPECT_EQ(out, 5);
    EXPECT_EQ(stream.Remaining(), 0u);
}

TEST(BinaryStream, AttachAndResetDropEverything) {
    CBinaryStream stream;
    stream.Write("abcdef", 6);
    stream.Attach(MakeMemory("xy", 2));
    // Attach discards the written chunks and rewinds to the start of the new buffer.
    EXPECT_TRUE(stream.GetChunks().empty());
    EXPECT_EQ(stream.position, 0u);
    char c = 0;
    EXPECT_FALSE(stream.Read(&c, 1));
    EXPECT_EQ(c, 'x');
    stream.Reset();
    EXPECT_FALSE(stream.GetReadBuffer());
    EXPECT_EQ(stream.position, 0u);
    // A reset stream starts its chunks afresh.
    stream.Write("z", 1);
    // After Reset the first write gets a 1024-byte chunk again, not one grown from the earlier
    // chunks.
    EXPECT_EQ(ChunkSizes(stream), std::vector<uint32_t>{1024});
}
