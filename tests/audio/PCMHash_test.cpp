// SPDX-License-Identifier: GPL-3.0-or-later
// The hash that verification compares: the same audio at any width and in
// any chunking hashes the same; one changed sample or a missing frame does
// not, and the first differing block is found.
#include "audio/PCMHash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kChannels = 2;

// `frames` frames of 16-bit noise as values.
std::vector<int16_t> noise(size_t frames)
{
    std::mt19937 random(23);
    std::uniform_int_distribution<int> value(-32768, 32767);
    std::vector<int16_t> samples(frames * kChannels);
    for (int16_t &s : samples)
        s = int16_t(value(random));
    return samples;
}

// The samples as packed little-endian bytes of `bits` bits, the 16-bit
// value in the high bits as a decoder delivering a wider width gives it.
std::vector<uint8_t> packed(const std::vector<int16_t> &samples, uint32_t bits)
{
    std::vector<uint8_t> bytes;
    for (int16_t s : samples) {
        const uint32_t v = uint32_t(int32_t(s)) << (bits - 16);
        for (uint32_t b = 0; b < bits / 8; ++b)
            bytes.push_back(uint8_t(v >> (8 * b)));
    }
    return bytes;
}

PCMHash hashInChunks(const std::vector<uint8_t> &bytes, uint32_t bits, size_t chunkFrames)
{
    PCMHash hash(kChannels);
    const size_t frameBytes = kChannels * bits / 8;
    for (size_t at = 0; at < bytes.size(); at += chunkFrames * frameBytes) {
        const size_t n = std::min(chunkFrames * frameBytes, bytes.size() - at);
        hash.add(std::span(bytes.data() + at, n), uint32_t(n / frameBytes), bits);
    }
    hash.finish();
    return hash;
}

} // namespace

TEST(PCMHash, TheSameAudioMatchesAtEveryWidthAndChunking)
{
    const size_t frames = 3 * PCMHash::kBlockFrames + 1000;
    const std::vector<int16_t> samples = noise(frames);
    const PCMHash reference = hashInChunks(packed(samples, 16), 16, 4096);
    EXPECT_EQ(reference.frames(), int64_t(frames));
    EXPECT_EQ(reference.blockHashes().size(), 4u);
    const struct {
        uint32_t bits;
        size_t chunkFrames;
    } cases[] = {{16, 1}, {16, 1153}, {16, frames}, {24, 4096}, {24, 777}, {32, 10000}};
    for (const auto &c : cases)
        EXPECT_EQ(PCMHash::firstDifference(reference, hashInChunks(packed(samples, c.bits), c.bits, c.chunkFrames)),
                  std::nullopt)
            << c.bits << " bits in chunks of " << c.chunkFrames;
}

TEST(PCMHash, FindsTheBlockOfTheFirstDifference)
{
    const size_t frames = 5 * PCMHash::kBlockFrames;
    const std::vector<int16_t> samples = noise(frames);
    const PCMHash reference = hashInChunks(packed(samples, 16), 16, 3000);

    // The least significant bit of one sample of the second channel.
    std::vector<int16_t> flipped = samples;
    const size_t frame = 2 * PCMHash::kBlockFrames + 17;
    flipped[frame * kChannels + 1] ^= 1;
    EXPECT_EQ(PCMHash::firstDifference(reference, hashInChunks(packed(flipped, 16), 16, 3000)),
              int64_t(2 * PCMHash::kBlockFrames));
    // The same difference at a wider width: the low bits are not ignored.
    EXPECT_EQ(PCMHash::firstDifference(reference, hashInChunks(packed(flipped, 24), 24, 3000)),
              int64_t(2 * PCMHash::kBlockFrames));

    // Two channels swapped.
    std::vector<int16_t> swapped = samples;
    std::swap(swapped[10 * kChannels], swapped[10 * kChannels + 1]);
    EXPECT_EQ(PCMHash::firstDifference(reference, hashInChunks(packed(swapped, 16), 16, 3000)), 0);

    // A frame missing at the end, a block boundary or not, and one too many.
    for (size_t length : {frames - 1, frames - PCMHash::kBlockFrames, frames + 1}) {
        std::vector<int16_t> resized = noise(length);
        EXPECT_TRUE(PCMHash::firstDifference(reference, hashInChunks(packed(resized, 16), 16, 3000)).has_value())
            << length;
    }
    std::vector<int16_t> shorter(samples.begin(), samples.end() - kChannels * PCMHash::kBlockFrames);
    EXPECT_EQ(PCMHash::firstDifference(reference, hashInChunks(packed(shorter, 16), 16, 3000)),
              int64_t(frames - PCMHash::kBlockFrames));
}

TEST(PCMHash, AChannelCountThatDiffersIsADifference)
{
    const std::vector<int16_t> samples = noise(100);
    const PCMHash stereo = hashInChunks(packed(samples, 16), 16, 100);
    PCMHash mono(1);
    const std::vector<uint8_t> bytes = packed(samples, 16);
    mono.add(bytes, 200, 16);
    mono.finish();
    EXPECT_EQ(PCMHash::firstDifference(stereo, mono), 0);
    EXPECT_EQ(PCMHash::firstDifference(stereo, stereo), std::nullopt);
}
