// SPDX-License-Identifier: GPL-3.0-or-later
#include "MonkeysAudioResidualEncoder.h"

// Cumulative starts out of 65536: overflow 0 owns slots 0 to 19577, and 65493 ends overflow 20.
const uint32_t MonkeysAudioResidualEncoder::kOverflowStarts[kTabledOverflows + 1] = {
    0,     19578, 36160, 48417, 56323, 60899, 63265, 64435, 64971, 65232, 65351,
    65416, 65447, 65466, 65476, 65482, 65485, 65488, 65490, 65491, 65492, 65493,
};
