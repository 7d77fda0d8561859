// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Bits per second an encoder takes, as the audio file service answers them;
// a single rate has equal bounds.
struct BitRateRange {
    uint32_t minimum = 0;
    uint32_t maximum = 0;
};
