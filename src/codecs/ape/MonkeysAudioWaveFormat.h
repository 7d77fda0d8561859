// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The PCM the compressor takes, described as a WAVE format record would:
// packed, interleaved, little-endian integer samples (8-bit unsigned, 16- and
// 24-bit signed), one block holding one sample of every channel.
struct MonkeysAudioWaveFormat {
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;

    uint32_t bytesPerSample() const { return bitsPerSample / 8u; }
    uint32_t blockAlign() const { return uint32_t(channels) * bytesPerSample(); }
};
