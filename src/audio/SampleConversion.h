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
