// SPDX-License-Identifier: GPL-3.0-or-later
// The compressor's stages on their own, where a whole-file mismatch would not
// say which one is wrong: the frame CRC, the predictor and the NN filter on
// the values worked out by hand for a known file, the vector filter pass
// against the portable one, and the predictor's count of blocks where 32-bit
// and exact arithmetic part.
#include "MonkeysAudioTesting.h"

#include "codecs/ape/MonkeysAudioCRC32.h"
#include "codecs/ape/MonkeysAudioNNFilter.h"
#include "codecs/ape/MonkeysAudioPredictor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace MonkeysAudioTesting;

namespace {

TEST(MonkeysAudioStages, crcIsTheCommonCRC32)
{
    const char *check = "123456789";
    EXPECT_EQ(MonkeysAudioCRC32::update(0, std::span(reinterpret_cast<const uint8_t *>(check), 9)), 0xCBF43926u);
    // Continuing over a second piece gives the sum of the whole.
    const auto bytes = std::span(reinterpret_cast<const uint8_t *>(check), 9);
    EXPECT_EQ(MonkeysAudioCRC32::update(MonkeysAudioCRC32::update(0, bytes.first(5)), bytes.subspan(5)), 0xCBF43926u);
    // The stored field of a silent frame of 73728 16-bit stereo blocks.
    const std::vector<uint8_t> silence(73728 * 4, 0);
    EXPECT_EQ(MonkeysAudioCRC32::update(0, silence) >> 1, 0x0D1C628Cu);
}

// The known 8-block file: Y/X per block, the predictor residuals (what level
// 1000 codes) and what the 16-tap filter of level 2000 leaves of them.
TEST(MonkeysAudioStages, predictorAndFilterGiveTheKnownResiduals)
{
    const std::array<std::pair<int32_t, int32_t>, 8> yx = {{{10, 5},
                                                            {-1010, 495},
                                                            {2020, -990},
                                                            {-3020, 1490},
                                                            {4030, -1985},
                                                            {-5030, 2485},
                                                            {-32767, 16384},
                                                            {32769, -16384}}};
    const std::array<std::pair<int32_t, int32_t>, 8> residuals = {{{10, 5},
                                                                   {-1025, 489},
                                                                   {3676, -1791},
                                                                   {-7370, 3615},
                                                                   {11651, -5717},
                                                                   {-16190, 7941},
                                                                   {-18017, 9035},
                                                                   {77222, -38311}}};
    const std::array<std::pair<int32_t, int32_t>, 8> filtered = {{{10, 5},
                                                                  {-1025, 489},
                                                                  {3660, -1799},
                                                                  {-7247, 3619},
                                                                  {11244, -5662},
                                                                  {-15256, 7736},
                                                                  {-19765, 9509},
                                                                  {76591, -38064}}};
    MonkeysAudioPredictor predictY, predictX;
    MonkeysAudioNNFilter filterY(16, 11), filterX(16, 11);
    int32_t previousX = 0;
    for (size_t i = 0; i < yx.size(); ++i) {
        SCOPED_TRACE(i);
        const auto [y, x] = yx[i];
        const int32_t rY = predictY.compressStereo(y, previousX);
        const int32_t rX = predictX.compressStereo(x, y);
        previousX = x;
        EXPECT_EQ(std::pair(rY, rX), residuals[i]);
        EXPECT_EQ(std::pair(filterY.compress(rY), filterX.compress(rX)), filtered[i]);
    }
}

// The SSE2 pass and the portable loop wrap alike, on the extremes too.
TEST(MonkeysAudioStages, vectorFilterPassEqualsThePortableOne)
{
    Random random(7);
    for (uint32_t order : {16u, 32u, 256u, 1280u}) {
        for (int32_t sign : {-1, 0, 1}) {
            SCOPED_TRACE(testing::Message() << order << " taps, sign " << sign);
            std::vector<int16_t> coefficients(order), steps(order), inputs(order);
            for (uint32_t i = 0; i < order; ++i) {
                coefficients[i] = i % 7 == 0 ? INT16_MIN : int16_t(random.next());
                steps[i] = i % 5 == 0 ? INT16_MIN : int16_t(random.next() % 65);
                inputs[i] = i % 3 == 0 ? INT16_MIN : int16_t(random.next());
            }
            std::vector<int16_t> portable = coefficients;
            const int32_t expected =
                MonkeysAudioNNFilter::adaptAndDotPortable(portable.data(), steps.data(), inputs.data(), order, sign);
            EXPECT_EQ(MonkeysAudioNNFilter::adaptAndDot(coefficients.data(), steps.data(), inputs.data(), order, sign),
                      expected);
            EXPECT_EQ(coefficients, portable);
        }
    }
}

// Loud 24-bit stereo overflows 32 bits at the first prediction; 16-bit
// full-scale material over a whole level-5000 frame does not.
TEST(MonkeysAudioStages, predictorCountsWhere32BitAndExactArithmeticPart)
{
    auto divergentBlocks = [](std::span<const int32_t> interleaved) {
        MonkeysAudioPredictor predictY, predictX;
        int32_t previousX = 0;
        for (size_t i = 0; i + 1 < interleaved.size(); i += 2) {
            const int32_t y = interleaved[i + 1] - interleaved[i];
            const int32_t x = interleaved[i] + y / 2;
            predictY.compressStereo(y, previousX);
            predictX.compressStereo(x, y);
            previousX = x;
        }
        return predictY.divergentBlocks() + predictX.divergentBlocks();
    };
    const int32_t loud[] = {-4000000, 4000000, 100, 300, -200, 50};
    EXPECT_GT(divergentBlocks(loud), 0u);
    for (Signal signal : {Signal::Square, Signal::WhiteNoise, Signal::Sweep, Signal::OppositeChannels}) {
        SCOPED_TRACE(signalName(signal));
        EXPECT_EQ(divergentBlocks(makeSignal(signal, 16, 2, 1179648)), 0u);
    }
}

} // namespace
