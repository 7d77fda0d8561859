// SPDX-License-Identifier: GPL-3.0-or-later
#include "MonkeysAudioResidualEncoder.h"

#include <algorithm>
#include <bit>

namespace {

constexpr uint32_t kOverflowShift = 16;
constexpr uint32_t kTabledOverflows = 21;
constexpr uint32_t kEscape = 63;
constexpr uint32_t kEscapeStart = 65535;
// Overflows 21..62 each take one slot just below the escape.
constexpr uint32_t kSingleSlotBase = 65472;
constexpr uint32_t kRawShift = 16;
constexpr uint32_t kWidePivot = 1u << 16;

constexpr uint32_t kOverflowStarts[kTabledOverflows + 1] = {
    0,     19578, 36160, 48417, 56323, 60899, 63265, 64435, 64971, 65232, 65351,
    65416, 65447, 65466, 65476, 65482, 65485, 65488, 65490, 65491, 65492, 65493,
};

} // namespace

void MonkeysAudioResidualEncoder::encode(MonkeysAudioRangeEncoder &coder, int32_t residual)
{
    // 0, 1, -1, 2, -2 ... become 0, 1, 2, 3, 4 ...
    const uint32_t value = residual > 0 ? 2u * uint32_t(residual) - 1u : 0u - 2u * uint32_t(residual);
    const uint32_t pivot = std::max(ksum_ >> 5, 1u);
    const uint32_t overflow = value / pivot;
    const uint32_t base = value - overflow * pivot;

    if (overflow < kTabledOverflows) {
        coder.encodeShift(kOverflowStarts[overflow], kOverflowStarts[overflow + 1] - kOverflowStarts[overflow],
                          kOverflowShift);
    } else if (overflow < kEscape) {
        coder.encodeShift(kSingleSlotBase + overflow, 1, kOverflowShift);
    } else {
        coder.encodeShift(kEscapeStart, 1, kOverflowShift);
        coder.encodeShift(overflow >> 16, 1, kRawShift);
        coder.encodeShift(overflow & 0xFFFFu, 1, kRawShift);
    }

    if (pivot < kWidePivot) {
        coder.encode(base, 1, pivot);
    } else {
        const uint32_t lowBits = uint32_t(std::bit_width(pivot)) - 16;
        coder.encode(base >> lowBits, 1, (pivot >> lowBits) + 1);
        coder.encodeShift(base & ((1u << lowBits) - 1), 1, lowBits);
    }

    ksum_ += (value + 1) / 2 - ((ksum_ + 16) >> 5);
}
