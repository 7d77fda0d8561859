// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MonkeysAudioRangeEncoder.h"

#include <algorithm>
#include <bit>
#include <cstdint>

// The entropy model of one channel: a residual, folded to an unsigned value,
// is split by a pivot that follows the running mean of recent values (`ksum`)
// into an overflow count, coded with a fixed skewed table (with an escape to
// 32 raw bits for large counts), and a remainder coded uniformly below the
// pivot. Each channel keeps its own mean; all share the frame's range coder.
class MonkeysAudioResidualEncoder {
public:
    void reset() { ksum_ = kInitialSum; }
    void encode(MonkeysAudioRangeEncoder &coder, int32_t residual);

private:
    static constexpr uint32_t kInitialSum = 16384;
    static constexpr uint32_t kOverflowShift = 16;
    static constexpr uint32_t kTabledOverflows = 21;
    static constexpr uint32_t kEscape = 63;
    static constexpr uint32_t kEscapeStart = 65535;
    // Overflows 21..62 each take one slot just below the escape.
    static constexpr uint32_t kSingleSlotBase = 65472;
    static constexpr uint32_t kRawShift = 16;
    static constexpr uint32_t kWidePivot = 1u << 16;
    static const uint32_t kOverflowStarts[kTabledOverflows + 1];

    uint32_t ksum_ = kInitialSum;
};

inline void MonkeysAudioResidualEncoder::encode(MonkeysAudioRangeEncoder &coder, int32_t residual)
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
