// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/RingBuffer.h"

#include "platform/ZNException.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <vector>

namespace {

// Pushes upward-counting byte patterns through a ring buffer and compares what comes out, so a
// lost, repeated or reordered byte shows up as a mismatch. Small helpers build the patterns, drain
// the ring and bring a 16-byte ring into a wrapped state. The tests then look at the byte counts,
// the exposed read and write pointers, growth while wrapped, and the exceptions for broken
// preconditions. Each test makes its own ring, so none depends on what another left behind.
std::vector<uint8_t> sequence(uint32_t count, uint8_t first = 0)
{
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// Shrinks the result to the count getData reports, so comparing it with an expected vector checks
// the count as well as the bytes.
std::vector<uint8_t> take(RingBuffer &ring, uint32_t count)
{
    std::vector<uint8_t> bytes(count);
    bytes.resize(ring.getData(bytes.data(), count));
    return bytes;
}

// Leaves `ring` (16 bytes) holding 0..11 wrapped: 4 bytes at the end of the
// storage, 8 at its start.
void makeWrapped(RingBuffer &ring)
{
    // Writing 8 and reading 8 moves both positions on without leaving data. The fillers start at
    // 100 and 200, so a stale byte cannot pass for one of 0..11.
    ring.putData(sequence(8, 100).data(), 8);
    take(ring, 8);
    ring.putData(sequence(4, 200).data(), 4); // write position now at 12
    take(ring, 4);                            // read position at 12, empty
    ring.putData(sequence(12).data(), 12);    // 4 at the end, 8 from the start
}

void expectPrecondition(const std::function<void()> &call, const char *condition)
{
    try {
        call();
        // Reached when the call returned normally, that is, when the precondition was not
        // enforced.
        ADD_FAILURE() << "no exception for " << condition;
    } catch (const ZNException &exception) {
        EXPECT_EQ(exception.name(), ZNException::InternalInconsistency);
        EXPECT_EQ(exception.reason(), QString("Invalid parameter not satisfying: %1").arg(condition));
    }
}

} // namespace

TEST(RingBuffer, NewBufferIsEmptyWithDefaultCapacity)
{
    RingBuffer ring;
    EXPECT_EQ(ring.size(), 32768u);
    EXPECT_EQ(ring.bytesAvailable(), 0u);
    EXPECT_EQ(ring.freeSpaceAvailable(), 32768u);
    EXPECT_EQ(ring.contiguousFreeSpaceAvailable(), 32768u);
}

TEST(RingBuffer, GetDataReturnsAtMostTheStoredBytes)
{
    RingBuffer ring(64);
    ring.putData(sequence(10).data(), 10);
    std::vector<uint8_t> out(20, 0xEE);
    EXPECT_EQ(ring.getData(out.data(), 0), 0u);
    EXPECT_EQ(ring.bytesAvailable(), 10u);
    EXPECT_EQ(ring.getData(out.data(), 20), 10u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 10), sequence(10));
    // The eleventh byte keeps its filler: getData writes no further than the count it returns.
    EXPECT_EQ(out[10], 0xEE);
    EXPECT_EQ(ring.bytesAvailable(), 0u);
}

TEST(RingBuffer, NormalisingMovesTheRemainderToTheStart)
{
    RingBuffer ring(64);
    ring.putData(sequence(10).data(), 10);
    take(ring, 4);
    ring.normalizeBuffer();
    EXPECT_EQ(ring.bytesAvailable(), 6u);
    // Unmoved, the data would end at position 10 and leave 54 bytes behind it; 58 shows that it
    // now starts at 0.
    EXPECT_EQ(ring.contiguousFreeSpaceAvailable(), 64u - 6u);
    const uint8_t *start = ring.exposeBufferForReading();
    EXPECT_EQ(std::vector<uint8_t>(start, start + 6), sequence(6, 4));
}

TEST(RingBuffer, NormalisingWrappedDataPutsTheTailFirst)
{
    RingBuffer ring(16);
    makeWrapped(ring);
    EXPECT_EQ(ring.bytesAvailable(), 12u);
    // A single read run stops at the end of the storage, so 4 of the 12 bytes are reachable until
    // the buffer is normalised.
    EXPECT_EQ(ring.contiguousBytesAvailable(), 4u);
    ring.normalizeBuffer();
    EXPECT_EQ(ring.bytesAvailable(), 12u);
    EXPECT_EQ(ring.contiguousBytesAvailable(), 12u);
    const uint8_t *start = ring.exposeBufferForReading();
    EXPECT_EQ(std::vector<uint8_t>(start, start + 12), sequence(12));
}

TEST(RingBuffer, GetDataReadsWrappedDataInOrder)
{
    RingBuffer ring(16);
    makeWrapped(ring);
    EXPECT_EQ(take(ring, 16), sequence(12));
}

TEST(RingBuffer, FullAndEmptyAreToldApartWhenPositionsMeet)
{
    RingBuffer ring(8);
    ring.putData(sequence(4).data(), 4);
    take(ring, 4);
    EXPECT_EQ(ring.bytesAvailable(), 0u);
    // Four bytes go to positions 4..7 and four to 0..3.
    ring.putData(sequence(8, 50).data(), 8); // wraps and fills: both positions at 4
    EXPECT_EQ(ring.bytesAvailable(), 8u);
    EXPECT_EQ(ring.freeSpaceAvailable(), 0u);
    EXPECT_EQ(ring.contiguousFreeSpaceAvailable(), 0u);
    EXPECT_EQ(take(ring, 8), sequence(8, 50));
    EXPECT_EQ(ring.bytesAvailable(), 0u);
}

TEST(RingBuffer, FillingToCapacityThroughTheWritePointer)
{
    RingBuffer ring(32);
    uint8_t *write = ring.exposeBufferForWriting();
    ASSERT_EQ(ring.freeSpaceAvailable(), 32u);
    std::vector<uint8_t> bytes = sequence(32);
    std::copy(bytes.begin(), bytes.end(), write);
    // The bytes were copied past the ring's own methods, so their number has to be reported here
    // before they count as stored.
    ring.wroteBytes(32);
    EXPECT_EQ(ring.bytesAvailable(), 32u);
    EXPECT_EQ(ring.freeSpaceAvailable(), 0u);
    EXPECT_EQ(take(ring, 32), bytes);
}

TEST(RingBuffer, ExposedWriteSpaceIsContiguousAfterWrapping)
{
    RingBuffer ring(16);
    makeWrapped(ring);
    // Before this call the data runs from position 12 round to 7, which leaves 8..11 free.
    uint8_t *write = ring.exposeBufferForWriting();
    ASSERT_EQ(ring.freeSpaceAvailable(), 4u);
    std::vector<uint8_t> more = sequence(4, 12);
    std::copy(more.begin(), more.end(), write);
    ring.wroteBytes(4);
    EXPECT_EQ(take(ring, 16), sequence(16));
}

TEST(RingBuffer, ResizeGrowsOnlyAndKeepsOrder)
{
    RingBuffer ring(16);
    makeWrapped(ring);
    // Asking for a smaller or an equal size leaves the capacity and the 12 stored bytes as they
    // were.
    ring.resize(8);
    ring.resize(16);
    EXPECT_EQ(ring.size(), 16u);
    EXPECT_EQ(ring.bytesAvailable(), 12u);

    // Growing while wrapped is the hard case: the 4 bytes at the old end must still come before
    // the 8 at the start.
    ring.resize(40);
    EXPECT_EQ(ring.size(), 40u);
    EXPECT_EQ(ring.bytesAvailable(), 12u);
    EXPECT_EQ(ring.freeSpaceAvailable(), 28u);
    ring.putData(sequence(20, 12).data(), 20);
    // 12 old and 20 new bytes give one unbroken run of 0..31.
    EXPECT_EQ(take(ring, 40), sequence(32));
}

TEST(RingBuffer, PreconditionsNameTheirCondition)
{
    RingBuffer ring(8);
    uint8_t bytes[16] = {};
    expectPrecondition([] { RingBuffer zero(0); }, "0 < size");
    expectPrecondition([&] { ring.getData(nullptr, 1); }, "NULL != buf");
    expectPrecondition([&] { ring.putData(nullptr, 1); }, "NULL != data");
    expectPrecondition([&] { ring.putData(bytes, 0); }, "0 < byteCount");
    ring.putData(bytes, 4);
    // 4 of the 8 bytes are taken, so 5 more do not fit; the count checked afterwards shows that a
    // refused write stores nothing.
    expectPrecondition([&] { ring.putData(bytes, 5); }, "[self freeSpaceAvailable] >= byteCount");
    EXPECT_EQ(ring.bytesAvailable(), 4u);
}
