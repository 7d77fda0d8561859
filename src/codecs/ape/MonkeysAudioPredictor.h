// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

// Stages 1 and 2 of one channel: a fixed first-order filter (x - 31/32 of the
// previous x), then a sign-sign adaptive predictor over the last four filtered
// values and, for a stereo pair, the filtered other channel. Decoders compute
// the prediction in 32-bit wrapping arithmetic, except one widely installed
// FFmpeg release that uses exact arithmetic at the top level; the two agree
// unless a dot product leaves the 32-bit range, so every block also computes
// the exact value and counts the blocks where they part.
class MonkeysAudioPredictor {
public:
    MonkeysAudioPredictor() { reset(); }

    void reset();
    // One value of a stereo pair; `cross` is the other channel's value the
    // decoder already has (the previous X for Y, this block's Y for X).
    int32_t compressStereo(int32_t value, int32_t cross);
    int32_t compressMono(int32_t value);
    // Blocks since the last reset whose 32-bit and exact predictions differ.
    uint64_t divergentBlocks() const { return divergentBlocks_; }

private:
    int32_t firstOrder(int32_t value, int32_t &previous);
    static int32_t sign(int32_t value) { return (value > 0) - (value < 0); }

    int32_t lastValue_ = 0;
    int32_t lastCross_ = 0;
    // Filtered values of the previous four blocks, newest first.
    std::array<int32_t, 4> historyA_{};
    std::array<int32_t, 4> historyB_{};
    std::array<int32_t, 4> coefficientsA_{};
    std::array<int32_t, 5> coefficientsB_{};
    uint64_t divergentBlocks_ = 0;
};
