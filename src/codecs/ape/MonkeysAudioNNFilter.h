// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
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

inline int32_t MonkeysAudioNNFilter::compress(int32_t input)
{
    if (position_ == inputs_.size())
        roll();

    // The previous sample's update pairs the taps with the steps one sample
    // older than the inputs of this dot product.
    const int32_t dot = adaptAndDot(coefficients_.data(), steps_.data() + position_ - 1 - order_,
                                    inputs_.data() + position_ - order_, order_, pendingSign_);
    const int32_t prediction = int32_t((int64_t(dot) + (int64_t(1) << (shift_ - 1))) >> shift_);
    const int32_t output = int32_t(uint32_t(input) - uint32_t(prediction));

    // The previous sample's step decays, now that its update has been made.
    steps_[position_ - 2] >>= 1;
    steps_[position_ - 3] >>= 1;
    steps_[position_ - 9] >>= 1;

    inputs_[position_] = int16_t(std::clamp<int32_t>(input, INT16_MIN, INT16_MAX));
    const uint32_t magnitude = input < 0 ? 0u - uint32_t(input) : uint32_t(input);
    int16_t step = 0;
    if (magnitude != 0) {
        int16_t size = 8;
        if (uint64_t(magnitude) > uint64_t(average_) * 3)
            size = 32;
        else if (magnitude > average_ + average_ / 3)
            size = 16;
        step = input < 0 ? int16_t(-size) : size;
    }
    steps_[position_] = step;
    average_ += uint32_t(int32_t(magnitude - average_) / 16);

    pendingSign_ = (output > 0) - (output < 0);
    ++position_;
    return output;
}
