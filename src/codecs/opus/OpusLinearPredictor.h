// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <span>
#include <vector>

// Continues one channel of interleaved float PCM past its end by linear
// prediction, so that the Opus encoder's lookahead at the end of a stream
// sees a plausible continuation of the signal instead of a step to silence
// (which would ring into the last real samples). The predictor comes from
// the channel's autocorrelation through the Levinson–Durbin recursion in
// double precision, with a noise floor about 100 dB below the signal's
// energy (silence gives a predictor of zeros) and a slight bandwidth
// expansion, which keeps the filter stable and makes the continuation fade.
class OpusLinearPredictor {
public:
    // The predictor of `order` coefficients for the `frames` samples of one
    // channel that start at data[0] and lie `stride` samples apart.
    OpusLinearPredictor(std::span<const float> data, size_t frames, size_t stride, size_t order);

    // Writes `extraFrames` predicted samples of the channel after its last
    // `frames` samples, `stride` apart, continuing from the last `order`
    // samples; `data` holds frames + extraFrames samples of the channel.
    void extend(std::span<float> data, size_t frames, size_t extraFrames, size_t stride) const;

    // a[k] weighs the sample k + 1 places back.
    const std::vector<double> &coefficients() const { return _coefficients; }

private:
    std::vector<double> _coefficients;
};
