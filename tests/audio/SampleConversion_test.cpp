// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/SampleConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// Rounding to nearest (ties to even) and clipping at every width, including
// values no audio should hold.
TEST(SampleConversion, floatSamplesRoundAndClip)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Full scale is 2^(bits-1), so 1.0f at 16 bits scales to 32768, one past the top, and clips to
    // 32767, while -1.0f fits exactly. The ties show the even rule: 0.5 goes to 0 and 1.5 to 2.
    // The float nearest -0.999999 scales at 24 bits to -8388599.5, another tie, which goes to
    // -8388600. NaN is expected to give the lowest integer.
    const struct {
        float sample;
        uint32_t bits;
        int32_t expected;
    } cases[] = {
        {1.0f, 16, 32767},       {-1.0f, 16, -32768},        {0.5f / 32768, 16, 0},  {1.5f / 32768, 16, 2},
        {-1.5f / 32768, 16, -2}, {nan, 16, -32768},          {1e30f, 16, 32767},     {-1e30f, 16, -32768},
        {0.5f, 8, 64},           {1.0f, 32, INT32_MAX},      {-1.0f, 32, INT32_MIN}, {1e30f, 32, INT32_MAX},
        {0.25f, 24, 2097152},    {-0.999999f, 24, -8388600},
    };
    for (const auto &c : cases)
        EXPECT_EQ(floatSampleToInteger(c.sample, c.bits), c.expected) << c.sample << " at " << c.bits;
    // These literals are doubles, so the calls take double input, unlike the float table above.
    // The last one, 0.75 of a step, is no tie and goes up to 1.
    EXPECT_EQ(floatSampleToInteger(1.0, 32), INT32_MAX);
    EXPECT_EQ(floatSampleToInteger(-1.0, 24), -8388608);
    EXPECT_EQ(floatSampleToInteger(std::numeric_limits<double>::infinity(), 16), 32767);
    EXPECT_EQ(floatSampleToInteger(0.75 / 32768, 16), 1);
}

namespace {

// Inputs shared by the buffer test and the in-place test. It holds no expected results: the
// callers compare against floatSampleToInteger, so values can be added here freely.
std::vector<float> edgeFloats()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 1.0f,
                                 -1.0f,
                                 1.0000001f,
                                 -1.0000001f,
                                 2.0f,
                                 -2.0f,
                                 1e30f,
                                 -1e30f,
                                 inf,
                                 -inf,
                                 nan,
                                 -nan,
                                 std::numeric_limits<float>::denorm_min(),
                                 -std::numeric_limits<float>::denorm_min(),
                                 std::nextafter(1.0f, 0.0f),
                                 std::nextafter(-1.0f, 0.0f),
                                 0.999999f,
                                 -0.999999f};
    // Halfway cases and their neighbours at every width: ties go to even.
    for (int bits : {8, 16, 24, 32})
        for (float k : {0.5f, 1.5f, 2.5f, -0.5f, -1.5f, -2.5f, 100.5f, -100.5f})
            values.push_back(std::ldexp(k, 1 - bits));
    // The values around the clipping point, in both signs. At 16 bits the tops are 32767 and
    // 32768, so 32767.5 would round to 32768 and has to clip. 32 bits stays out because 1 << 31
    // does not fit an int, and a float of that size has no room for quarter steps.
    for (int bits : {8, 16, 24})
        for (float top : {float((1 << (bits - 1)) - 1), float(1 << (bits - 1))})
            for (float d : {-0.5f, -0.25f, 0.0f, 0.25f, 0.5f}) {
                // Scaling by a power of two is exact here, so a half step built in top + d is
                // still a half step when the converter scales it back.
                values.push_back(std::ldexp(top + d, 1 - bits));
                values.push_back(-std::ldexp(top + d, 1 - bits));
            }
    return values;
}

} // namespace

// The buffer conversion gives every sample exactly what the one-sample form
// gives: edge values in every lane of the vector loop and in the tail, and a
// spread of bit patterns over the whole float range.
TEST(SampleConversion, bufferConversionsEqualTheOneSampleForm)
{
    std::vector<float> values = edgeFloats();
    // The stride changes the low bytes as well as the exponent, and gives 65280 patterns, NaNs
    // among them. The step after the last one reaches 0xFFFFFF00, which is past the bound, so the
    // unsigned counter ends the loop before it can wrap.
    for (uint32_t pattern = 0; pattern < 0xFFFFF000u; pattern += 0x00010101u) {
        float x;
        // Copies the bits unchanged; an assignment would convert the number instead.
        std::memcpy(&x, &pattern, sizeof x);
        values.push_back(x);
    }
    for (uint32_t bits : {8u, 16u, 24u, 32u}) {
        // Zero to three filler samples in front move each value through every position modulo
        // four, and also vary the length left over for the tail.
        for (size_t offset = 0; offset < 4; ++offset) {
            std::vector<float> in(offset, 0.25f);
            in.insert(in.end(), values.begin(), values.end());
            std::vector<int32_t> out(in.size());
            SampleConversion::floatsToIntegers(in.data(), in.size(), bits, out.data());
            // Float to double is exact, so both buffer conversions see the same numbers.
            std::vector<double> doubles(in.begin(), in.end());
            std::vector<int32_t> fromDoubles(in.size());
            SampleConversion::doublesToIntegers(doubles.data(), doubles.size(), bits, fromDoubles.data());
            for (size_t i = 0; i < in.size(); ++i) {
                // ASSERT stops at the first mismatch; a broken loop could otherwise report tens of
                // thousands.
                ASSERT_EQ(out[i], floatSampleToInteger(in[i], bits)) << in[i] << " at " << bits << " bits";
                ASSERT_EQ(fromDoubles[i], floatSampleToInteger(doubles[i], bits)) << doubles[i] << " at " << bits;
            }
        }
    }
    // Doubles between the floats: exact halves of the target's step.
    for (uint32_t bits : {16u, 24u, 32u}) {
        const double step = std::ldexp(1.0, 1 - int(bits));
        std::vector<double> in;
        for (double k : {0.5, 1.5, -0.5, -1.5, 12345.5, -12345.5})
            in.push_back(k * step);
        std::vector<int32_t> out(in.size());
        SampleConversion::doublesToIntegers(in.data(), in.size(), bits, out.data());
        for (size_t i = 0; i < in.size(); ++i)
            EXPECT_EQ(out[i], floatSampleToInteger(in[i], bits)) << in[i] << " at " << bits;
    }
}

// A float buffer converted in place (WavPack's float words) gives the same
// integers as converting a copy.
TEST(SampleConversion, floatsConvertInPlace)
{
    std::vector<float> values = edgeFloats();
    std::vector<int32_t> words(values.size());
    std::memcpy(words.data(), values.data(), values.size() * sizeof(float));
    // Input and output are the same memory, which works only if each word is read before its
    // result is written over it. The untouched values supply the expected results.
    SampleConversion::floatsToIntegers(reinterpret_cast<const float *>(words.data()), words.size(), 32, words.data());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(words[i], floatSampleToInteger(values[i], 32)) << values[i];
}

// Packed little-endian bytes at each width, and the way back to one array per
// channel, for the stereo loops and the general one.
TEST(SampleConversion, interleavingAndDeinterleavingAtEveryWidth)
{
    const struct {
        uint32_t bits;
        int32_t sample;
        std::vector<uint8_t> bytes;
    } packed[] = {
        {8, -1, {0xFF}},
        {8, -128, {0x80}},
        {16, -2, {0xFE, 0xFF}},
        {16, 0x1234, {0x34, 0x12}},
        {24, -8388608, {0x00, 0x00, 0x80}},
        {24, 0x123456, {0x56, 0x34, 0x12}},
        {32, INT32_MIN, {0x00, 0x00, 0x00, 0x80}},
        {32, 0x12345678, {0x78, 0x56, 0x34, 0x12}},
    };
    for (const auto &c : packed) {
        std::vector<uint8_t> out(c.bytes.size());
        SampleConversion::storePacked(&c.sample, 1, c.bits, out.data());
        EXPECT_EQ(out, c.bytes) << c.sample << " at " << c.bits;
    }

    for (uint32_t bits : {8u, 16u, 24u, 32u})
        for (uint32_t channels : {1u, 2u, 3u, 6u}) {
            // An odd count, so a loop taking several frames at a time has a remainder to handle.
            const size_t frames = 37;
            // 64 bits wide because at 32 bits the limit is 2^31, which int32_t cannot hold.
            const int64_t limit = int64_t(1) << (bits - 1);
            std::vector<std::vector<int32_t>> planes(channels, std::vector<int32_t>(frames));
            std::vector<const int32_t *> in;
            for (uint32_t c = 0; c < channels; ++c) {
                for (size_t i = 0; i < frames; ++i) {
                    // Stays within -limit to limit - 1 and differs between channels, so swapped
                    // channels show. At 8 bits, frame 2 of channel 1 gives 120567 % 256 - 128 =
                    // 119.
                    const int64_t v = (int64_t(i) * 7919 + c * 104729) % (2 * limit) - limit;
                    // Frames 0 and 1 are forced to the lowest and highest value of the width.
                    planes[c][i] = int32_t(i == 0 ? -limit : i == 1 ? limit - 1 : v);
                }
                in.push_back(planes[c].data());
            }
            std::vector<uint8_t> pcm(frames * channels * bits / 8);
            SampleConversion::storeInterleaved(in.data(), 1, channels, frames, bits, pcm.data());
            for (size_t i = 0; i < frames; ++i)
                for (uint32_t c = 0; c < channels; ++c) {
                    const uint8_t *sample = pcm.data() + (i * channels + c) * (bits / 8);
                    // The sample sits in the top bits of the 32-bit word, so the shift brings it
                    // down with its sign: by 8 at 24 bits, by 0 at 32.
                    ASSERT_EQ(packedSampleHighAligned(sample, bits) >> (32 - bits), planes[c][i])
                        << bits << " bits, " << channels << " channels, frame " << i;
                }

            // Fresh zeroed planes, so a sample that is never written back shows up as a
            // difference.
            std::vector<std::vector<int32_t>> back(channels, std::vector<int32_t>(frames));
            std::vector<int32_t *> out;
            for (auto &plane : back)
                out.push_back(plane.data());
            SampleConversion::deinterleavePacked(pcm.data(), bits, channels, frames, out.data());
            EXPECT_EQ(back, planes) << bits << " bits, " << channels << " channels";
        }
}
