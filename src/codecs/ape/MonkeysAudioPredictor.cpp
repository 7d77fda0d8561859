// SPDX-License-Identifier: GPL-3.0-or-later
#include "MonkeysAudioPredictor.h"

namespace {

constexpr std::array<int32_t, 4> kInitialCoefficientsA = {360, 317, -109, 98};
constexpr int kPredictionShift = 10;

int32_t wrap(int64_t value)
{
    return int32_t(uint32_t(uint64_t(value)));
}

int32_t difference(int32_t a, int32_t b)
{
    return int32_t(uint32_t(a) - uint32_t(b));
}

} // namespace

void MonkeysAudioPredictor::reset()
{
    lastValue_ = 0;
    lastCross_ = 0;
    historyA_ = {};
    historyB_ = {};
    coefficientsA_ = kInitialCoefficientsA;
    coefficientsB_ = {};
    divergentBlocks_ = 0;
}

int32_t MonkeysAudioPredictor::firstOrder(int32_t value, int32_t &previous)
{
    const int32_t filtered = difference(value, int32_t(uint32_t(previous) * 31u) >> 5);
    previous = value;
    return filtered;
}

int32_t MonkeysAudioPredictor::compressStereo(int32_t value, int32_t cross)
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
    if (const int32_t s = sign(residual)) {
        for (int k = 0; k < 4; ++k)
            coefficientsA_[k] += s * sign(deltaA[k]);
        for (int k = 0; k < 5; ++k)
            coefficientsB_[k] += s * sign(deltaB[k]);
    }
    historyA_ = {a, pa[0], pa[1], pa[2]};
    historyB_ = {b, pb[0], pb[1], pb[2]};
    return residual;
}

int32_t MonkeysAudioPredictor::compressMono(int32_t value)
{
    const int32_t a = firstOrder(value, lastValue_);
    const auto &pa = historyA_;
    const int32_t deltaA[4] = {pa[0], difference(pa[0], pa[1]), difference(pa[1], pa[2]), difference(pa[2], pa[3])};

    uint32_t sumA = 0;
    for (int k = 0; k < 4; ++k)
        sumA += uint32_t(deltaA[k]) * uint32_t(coefficientsA_[k]);

    const int32_t residual = difference(a, int32_t(sumA) >> kPredictionShift);
    if (const int32_t s = sign(residual))
        for (int k = 0; k < 4; ++k)
            coefficientsA_[k] += s * sign(deltaA[k]);
    historyA_ = {a, pa[0], pa[1], pa[2]};
    return residual;
}
