// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// Floating-point samples as signed integers of `bits` bits (8 to 32): scaled
// by 2^(bits-1), rounded to nearest, clipped; NaN gives the most negative
// value. Single-precision samples are scaled in single precision, as
// libswresample does, so the results equal FFmpeg's conversions.
inline int32_t floatSampleToInteger(float sample, uint32_t bits)
{
    const int64_t limit = int64_t(1) << (bits - 1);
    const float scaled = sample * float(limit);
    if (std::isnan(scaled) || scaled <= -float(limit))
        return int32_t(-limit);
    if (scaled >= float(limit))
        return int32_t(limit - 1);
    return int32_t(std::min<int64_t>(llrintf(scaled), limit - 1));
}

inline int32_t floatSampleToInteger(double sample, uint32_t bits)
{
    const int64_t limit = int64_t(1) << (bits - 1);
    const double scaled = sample * double(limit);
    if (std::isnan(scaled) || scaled <= -double(limit))
        return int32_t(-limit);
    if (scaled >= double(limit))
        return int32_t(limit - 1);
    return int32_t(std::min<int64_t>(llrint(scaled), limit - 1));
}

// One packed little-endian signed sample of 8, 16, 24 or 32 bits as a 32-bit
// integer with the sample in the high bits (the low bits zero).
inline int32_t packedSampleHighAligned(const uint8_t *sample, uint32_t bits)
{
    switch (bits) {
    case 8:
        return int32_t(uint32_t(sample[0]) << 24);
    case 16:
        return int32_t(uint32_t(sample[0]) << 16 | uint32_t(sample[1]) << 24);
    case 24:
        return int32_t(uint32_t(sample[0]) << 8 | uint32_t(sample[1]) << 16 | uint32_t(sample[2]) << 24);
    default:
        return int32_t(uint32_t(sample[0]) | uint32_t(sample[1]) << 8 | uint32_t(sample[2]) << 16 |
                       uint32_t(sample[3]) << 24);
    }
}

// `count` packed samples of `bits` bits as high-aligned 32-bit integers.
inline void packedSamplesHighAligned(const uint8_t *pcm, uint32_t bits, size_t count, int32_t *out)
{
    const uint32_t bytes = bits / 8;
    switch (bits) {
    case 16:
        for (size_t i = 0; i < count; ++i, pcm += 2)
            out[i] = int32_t(uint32_t(pcm[0]) << 16 | uint32_t(pcm[1]) << 24);
        break;
    case 24:
        for (size_t i = 0; i < count; ++i, pcm += 3)
            out[i] = int32_t(uint32_t(pcm[0]) << 8 | uint32_t(pcm[1]) << 16 | uint32_t(pcm[2]) << 24);
        break;
    default:
        for (size_t i = 0; i < count; ++i, pcm += bytes)
            out[i] = packedSampleHighAligned(pcm, bits);
        break;
    }
}
