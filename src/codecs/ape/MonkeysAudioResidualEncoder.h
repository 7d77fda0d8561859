// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MonkeysAudioRangeEncoder.h"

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
    uint32_t ksum_ = kInitialSum;
};
