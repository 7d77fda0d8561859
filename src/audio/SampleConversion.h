// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

// Whole buffers of samples. The loops decide the width once and carry no
// library calls, so that a buffer of samples costs a few instructions each.
namespace SampleConversion {

namespace detail {

using FloatVector = float __attribute__((vector_size(16)));
using IntVector = int32_t __attribute__((vector_size(16)));
using ShortVector4 = int16_t __attribute__((vector_size(8)));
using ShortVector8 = int16_t __attribute__((vector_size(16)));

// Rounds to nearest, ties to even, as llrintf does in the default rounding
// mode: adding and taking away 2^23 with the value's sign leaves the integer
// nearest to any |x| <= 2^23.
inline float roundNearest(float x)
{
    const float magic = std::copysign(8388608.0f, x);
    return (x + magic) - magic;
}

template <uint32_t Bits> constexpr float floatLimit()
{
    return float(int64_t(1) << (Bits - 1));
}

// The largest float not above 2^(Bits-1) - 1: that value itself up to 24
// bits, the float below 2^(Bits-1) above.
template <uint32_t Bits> constexpr float floatHigh()
{
    return Bits <= 24 ? float((int64_t(1) << (Bits - 1)) - 1) : floatLimit<Bits>() - floatLimit<Bits>() / 16777216.0f;
}

// One sample the way the vector loop converts it; equal to
// floatSampleToInteger(x, Bits) for every float.
template <uint32_t Bits> inline int32_t floatToInteger(float x)
{
    constexpr float limit = floatLimit<Bits>();
    const float scaled = x * limit;
    // NaN fails the first comparison and takes the lower limit.
    float clipped = scaled > -limit ? scaled : -limit;
    clipped = clipped < floatHigh<Bits>() ? clipped : floatHigh<Bits>();
    if constexpr (Bits <= 24) {
        return int32_t(roundNearest(clipped));
    } else {
        // Above 2^23 every float is an integer already.
        const float rounded = std::fabs(clipped) < 8388608.0f ? roundNearest(clipped) : clipped;
        return scaled >= limit ? int32_t((int64_t(1) << (Bits - 1)) - 1) : int32_t(rounded);
    }
}

template <uint32_t Bits> inline void floatsToIntegers(const float *in, size_t count, int32_t *out)
{
    constexpr float limit = floatLimit<Bits>();
    const FloatVector scale = {limit, limit, limit, limit};
    const FloatVector low = -scale;
    constexpr float h = floatHigh<Bits>();
    const FloatVector high = {h, h, h, h};
    const IntVector signMask = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    constexpr int32_t magicBits = 0x4B000000; // 2^23
    const IntVector magicBase = {magicBits, magicBits, magicBits, magicBits};
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        FloatVector scaled;
        std::memcpy(&scaled, in + i, sizeof scaled);
        scaled *= scale;
        FloatVector clipped = scaled > low ? scaled : low;
        clipped = clipped < high ? clipped : high;
        const FloatVector magic = FloatVector((IntVector(clipped) & signMask) | magicBase);
        FloatVector rounded = (clipped + magic) - magic;
        IntVector result;
        if constexpr (Bits <= 24) {
            result = __builtin_convertvector(rounded, IntVector);
        } else {
            const FloatVector absolute = FloatVector(IntVector(clipped) & ~signMask);
            const FloatVector magnitude = FloatVector(magicBase);
            rounded = absolute < magnitude ? rounded : clipped;
            result = __builtin_convertvector(rounded, IntVector);
            constexpr int32_t top = int32_t((int64_t(1) << (Bits - 1)) - 1);
            const IntVector tops = {top, top, top, top};
            result = scaled >= scale ? tops : result;
        }
        std::memcpy(out + i, &result, sizeof result);
    }
    for (; i < count; ++i) {
        float x; // loaded by copy: `in` may be `out`, words that carry floats
        std::memcpy(&x, in + i, sizeof x);
        out[i] = floatToInteger<Bits>(x);
    }
}

template <uint32_t Bits> inline int32_t doubleToInteger(double x)
{
    constexpr double limit = double(int64_t(1) << (Bits - 1));
    const double scaled = x * limit;
    double clipped = scaled > -limit ? scaled : -limit;
    clipped = clipped < limit - 1 ? clipped : limit - 1;
    // Adding and taking away 2^52 rounds any |x| <= 2^52 to nearest, ties to even.
    const double magic = std::copysign(4503599627370496.0, clipped);
    return int32_t((clipped + magic) - magic);
}

// Calls `f` with the width as a compile-time constant.
template <typename F> inline void atWidth(uint32_t bits, F &&f)
{
    switch (bits) {
    case 8:
        f(std::integral_constant<uint32_t, 8>());
        break;
    case 16:
        f(std::integral_constant<uint32_t, 16>());
        break;
    case 24:
        f(std::integral_constant<uint32_t, 24>());
        break;
    default:
        f(std::integral_constant<uint32_t, 32>());
        break;
    }
}

} // namespace detail

// `count` floating-point samples as signed integers of `bits` bits (8, 16, 24
// or 32), each exactly as floatSampleToInteger converts it. `in` may be `out`.
inline void floatsToIntegers(const float *in, size_t count, uint32_t bits, int32_t *out)
{
    detail::atWidth(bits, [&](auto width) { detail::floatsToIntegers<width()>(in, count, out); });
}

inline void doublesToIntegers(const double *in, size_t count, uint32_t bits, int32_t *out)
{
    detail::atWidth(bits, [&](auto width) {
        for (size_t i = 0; i < count; ++i)
            out[i] = detail::doubleToInteger<width()>(in[i]);
    });
}

// `count` signed integers of `bits` bits (8, 16, 24 or 32; the value in the
// low bits) as packed little-endian samples of that width.
inline void storePacked(const int32_t *in, size_t count, uint32_t bits, uint8_t *out)
{
    switch (bits) {
    case 8:
        for (size_t i = 0; i < count; ++i)
            out[i] = uint8_t(in[i]);
        break;
    case 16:
        for (size_t i = 0; i < count; ++i, out += 2) {
            out[0] = uint8_t(in[i]);
            out[1] = uint8_t(in[i] >> 8);
        }
        break;
    case 24:
        for (size_t i = 0; i < count; ++i, out += 3) {
            out[0] = uint8_t(in[i]);
            out[1] = uint8_t(in[i] >> 8);
            out[2] = uint8_t(in[i] >> 16);
        }
        break;
    default:
        for (size_t i = 0; i < count; ++i, out += 4) {
            const uint32_t v = uint32_t(in[i]);
            out[0] = uint8_t(v);
            out[1] = uint8_t(v >> 8);
            out[2] = uint8_t(v >> 16);
            out[3] = uint8_t(v >> 24);
        }
        break;
    }
}

// `frames` frames of `channels` channels, channel c's sample i at
// planes[c][i * stride], interleaved as packed little-endian samples of
// `bits` bits. Stereo at 16 bits, the common case, has a loop of its own.
inline void storeInterleaved(const int32_t *const *planes, size_t stride, uint32_t channels, size_t frames,
                             uint32_t bits, uint8_t *out)
{
    if (stride == 1 && channels == 2 && bits == 16) {
        const int32_t *left = planes[0];
        const int32_t *right = planes[1];
        size_t i = 0;
        for (; i + 4 <= frames; i += 4, out += 16) {
            detail::IntVector l, r;
            std::memcpy(&l, left + i, sizeof l);
            std::memcpy(&r, right + i, sizeof r);
            const auto first = __builtin_convertvector(__builtin_shufflevector(l, r, 0, 4, 1, 5), detail::ShortVector4);
            const auto second =
                __builtin_convertvector(__builtin_shufflevector(l, r, 2, 6, 3, 7), detail::ShortVector4);
            std::memcpy(out, &first, sizeof first);
            std::memcpy(out + 8, &second, sizeof second);
        }
        for (; i < frames; ++i, out += 4) {
            const uint32_t pair = (uint32_t(left[i]) & 0xFFFF) | uint32_t(right[i]) << 16;
            std::memcpy(out, &pair, 4);
        }
        return;
    }
    const uint32_t bytes = bits / 8;
    for (uint32_t c = 0; c < channels; ++c) {
        const int32_t *plane = planes[c];
        uint8_t *p = out + c * bytes;
        const size_t step = size_t(channels) * bytes;
        switch (bits) {
        case 8:
            for (size_t i = 0; i < frames; ++i, p += step)
                p[0] = uint8_t(plane[i * stride]);
            break;
        case 16:
            for (size_t i = 0; i < frames; ++i, p += step) {
                const int32_t v = plane[i * stride];
                p[0] = uint8_t(v);
                p[1] = uint8_t(v >> 8);
            }
            break;
        case 24:
            for (size_t i = 0; i < frames; ++i, p += step) {
                const int32_t v = plane[i * stride];
                p[0] = uint8_t(v);
                p[1] = uint8_t(v >> 8);
                p[2] = uint8_t(v >> 16);
            }
            break;
        default:
            for (size_t i = 0; i < frames; ++i, p += step) {
                const uint32_t v = uint32_t(plane[i * stride]);
                p[0] = uint8_t(v);
                p[1] = uint8_t(v >> 8);
                p[2] = uint8_t(v >> 16);
                p[3] = uint8_t(v >> 24);
            }
            break;
        }
    }
}

// `frames` interleaved frames of packed little-endian signed samples of
// `bits` bits (8, 16, 24 or 32) into one array per channel, sign-extended.
// Stereo at 16 and 24 bits has loops of its own.
inline void deinterleavePacked(const uint8_t *pcm, uint32_t bits, uint32_t channels, size_t frames,
                               int32_t *const *planes)
{
    if (channels == 2 && bits == 16) {
        int32_t *left = planes[0];
        int32_t *right = planes[1];
        size_t i = 0;
        for (; i + 4 <= frames; i += 4, pcm += 16) {
            detail::ShortVector8 pairs;
            std::memcpy(&pairs, pcm, sizeof pairs);
            const auto l =
                __builtin_convertvector(__builtin_shufflevector(pairs, pairs, 0, 2, 4, 6), detail::IntVector);
            const auto r =
                __builtin_convertvector(__builtin_shufflevector(pairs, pairs, 1, 3, 5, 7), detail::IntVector);
            std::memcpy(left + i, &l, sizeof l);
            std::memcpy(right + i, &r, sizeof r);
        }
        for (; i < frames; ++i, pcm += 4) {
            int16_t pair[2];
            std::memcpy(pair, pcm, 4);
            left[i] = pair[0];
            right[i] = pair[1];
        }
        return;
    }
    if (channels == 2 && bits == 24) {
        int32_t *left = planes[0];
        int32_t *right = planes[1];
        for (size_t i = 0; i < frames; ++i, pcm += 6) {
            left[i] = int32_t(uint32_t(pcm[0]) << 8 | uint32_t(pcm[1]) << 16 | uint32_t(pcm[2]) << 24) >> 8;
            right[i] = int32_t(uint32_t(pcm[3]) << 8 | uint32_t(pcm[4]) << 16 | uint32_t(pcm[5]) << 24) >> 8;
        }
        return;
    }
    const uint32_t bytes = bits / 8;
    const size_t step = size_t(channels) * bytes;
    for (uint32_t c = 0; c < channels; ++c) {
        int32_t *plane = planes[c];
        const uint8_t *p = pcm + c * bytes;
        switch (bits) {
        case 8:
            for (size_t i = 0; i < frames; ++i, p += step)
                plane[i] = int8_t(p[0]);
            break;
        case 16:
            for (size_t i = 0; i < frames; ++i, p += step)
                plane[i] = int16_t(uint16_t(p[0] | p[1] << 8));
            break;
        case 24:
            for (size_t i = 0; i < frames; ++i, p += step)
                plane[i] = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
            break;
        default:
            for (size_t i = 0; i < frames; ++i, p += step)
                plane[i] = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
            break;
        }
    }
}

} // namespace SampleConversion
