// SPDX-License-Identifier: GPL-3.0-or-later
#include "MonkeysAudioPredictor.h"

namespace {

// Restarts a channel's prediction from zeroed histories and cross-channel weights, with these
// fixed weights for its own history.
constexpr std::array<int32_t, 4> kInitialCoefficientsA = {360, 317, -109, 98};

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
