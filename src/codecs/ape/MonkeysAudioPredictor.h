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
    static int32_t firstOrder(int32_t value, int32_t &previous);
    static int32_t sign(int32_t value) { return (value > 0) - (value < 0); }
    static int32_t wrap(int64_t value) { return int32_t(uint32_t(uint64_t(value))); }
    static int32_t difference(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

    static constexpr int kPredictionShift = 10;

    int32_t lastValue_ = 0;
    int32_t lastCross_ = 0;
    // Filtered values of the previous four blocks, newest first.
    std::array<int32_t, 4> historyA_{};
    std::array<int32_t, 4> historyB_{};
    std::array<int32_t, 4> coefficientsA_{};
    std::array<int32_t, 5> coefficientsB_{};
    uint64_t divergentBlocks_ = 0;
};

inline int32_t MonkeysAudioPredictor::firstOrder(int32_t value, int32_t &previous)
{
    const int32_t filtered = difference(value, int32_t(uint32_t(previous) * 31u) >> 5);
    previous = value;
    return filtered;
}

inline int32_t MonkeysAudioPredictor::compressStereo(int32_t value, int32_t cross)
{
    const int32_t a = firstOrder(value, lastValue_);
    const int32_t b = firstOrder(cross, lastCross_);
    const auto &pa = historyA_;
    const auto &pb = historyB_;
    const int32_t deltaA[4] = {pa[0], difference(pa[0], pa[1]), difference(pa[1], pa[2]), difference(pa[2], pa[3])};
    const int32_t deltaB[5] = {b, difference(b, pb[0]), difference(pb[0], pb[1]), difference(pb[1], pb[2]),
                               difference(pb[2], pb[3])};

    int64_t sumA = 0;
    for (int k = 0; k < 4; ++k)
        sumA += int64_t(deltaA[k]) * coefficientsA_[k];
    int64_t sumB = 0;
    for (int k = 0; k < 5; ++k)
        sumB += int64_t(deltaB[k]) * coefficientsB_[k];

    const int32_t prediction = int32_t(uint32_t(wrap(sumA)) + uint32_t(wrap(sumB) >> 1)) >> kPredictionShift;
    const int64_t exactPrediction = (sumA + (sumB >> 1)) >> kPredictionShift;
    divergentBlocks_ += exactPrediction != prediction;

    const int32_t residual = difference(a, prediction);
    const int32_t s = sign(residual);
    for (int k = 0; k < 4; ++k)
        coefficientsA_[k] += s * sign(deltaA[k]);
    for (int k = 0; k < 5; ++k)
        coefficientsB_[k] += s * sign(deltaB[k]);
    historyA_ = {a, pa[0], pa[1], pa[2]};
    historyB_ = {b, pb[0], pb[1], pb[2]};
    return residual;
}

inline int32_t MonkeysAudioPredictor::compressMono(int32_t value)
{
    const int32_t a = firstOrder(value, lastValue_);
    const auto &pa = historyA_;
    const int32_t deltaA[4] = {pa[0], difference(pa[0], pa[1]), difference(pa[1], pa[2]), difference(pa[2], pa[3])};

    uint32_t sumA = 0;
    for (int k = 0; k < 4; ++k)
        sumA += uint32_t(deltaA[k]) * uint32_t(coefficientsA_[k]);

    const int32_t residual = difference(a, int32_t(sumA) >> kPredictionShift);
    const int32_t s = sign(residual);
    for (int k = 0; k < 4; ++k)
        coefficientsA_[k] += s * sign(deltaA[k]);
    historyA_ = {a, pa[0], pa[1], pa[2]};
    return residual;
}
