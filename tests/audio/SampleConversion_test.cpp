// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/SampleConversion.h"

#include <gtest/gtest.h>

#include <limits>

// Rounding to nearest (ties to even) and clipping at every width, including
// values no audio should hold.
TEST(SampleConversion, floatSamplesRoundAndClip)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Full scale is 2^(bits − 1), so 0.5 at 8 bits gives 64, and 1.0 at 16 bits would be 32768 and
    // clips to 32767. Half a step goes to 0 and one and a half to 2, the even neighbours. NaN
    // comes out as the minimum.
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
    // These arguments are doubles. Infinity clips like a large finite value.
    EXPECT_EQ(floatSampleToInteger(1.0, 32), INT32_MAX);
    EXPECT_EQ(floatSampleToInteger(-1.0, 24), -8388608);
    EXPECT_EQ(floatSampleToInteger(std::numeric_limits<double>::infinity(), 16), 32767);
    EXPECT_EQ(floatSampleToInteger(0.75 / 32768, 16), 1);
}
