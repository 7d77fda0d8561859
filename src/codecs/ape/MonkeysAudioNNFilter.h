// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Stage 3: an adaptive FIR filter of 16 to 1280 taps over the last inputs
// (saturated to 16 bits), with 16-bit wrapping coefficients nudged after every
// sample by the sign of the error times a decaying step per tap.
//
// The coefficient update of one sample and the dot product of the next run as
// one pass over the taps: the update is held back a sample, and so are the
// step decays it must not yet see. Inputs and steps live in rolling windows of
// the filter length plus 512 samples, copied back to the start when full, so
// every pass reads contiguous memory; the pass uses SSE2 where the target has
// it and a portable loop otherwise.
class MonkeysAudioNNFilter {
public:
    MonkeysAudioNNFilter(uint32_t order, uint32_t shift);

    void reset();
    int32_t compress(int32_t input);

    // The fused pass: coefficients += sign * steps (16-bit wrapping), then the
    // wrapping 32-bit dot product of the new coefficients with `inputs`.
    // `order` is a multiple of 16.
    static int32_t adaptAndDot(int16_t *coefficients, const int16_t *steps, const int16_t *inputs, uint32_t order,
                               int32_t sign);
    static int32_t adaptAndDotPortable(int16_t *coefficients, const int16_t *steps, const int16_t *inputs,
                                       uint32_t order, int32_t sign);

private:
    static constexpr uint32_t kWindow = 512;

    void roll();

    uint32_t order_;
    uint32_t shift_;
    std::vector<int16_t> coefficients_;
    std::vector<int16_t> inputs_;
    std::vector<int16_t> steps_;
    // Where the next input and step go; the window ends just before it.
    uint32_t position_ = 0;
    uint32_t average_ = 0;
    // Sign of the previous error: the update still owed to the coefficients.
    int32_t pendingSign_ = 0;
};
