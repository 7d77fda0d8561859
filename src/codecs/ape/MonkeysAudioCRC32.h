// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>

// The frame checksum: the common reflected CRC-32 (polynomial 0xEDB88320, the
// one zlib computes) over a frame's PCM bytes as they stand in a WAVE file.
// It runs once over every input byte, so it reads eight bytes per step from
// eight tables ("slicing by 8") instead of one byte per step from one table.
class MonkeysAudioCRC32 {
public:
    // Continues `crc` (0 for a fresh start) over `bytes`.
    static uint32_t update(uint32_t crc, std::span<const uint8_t> bytes);
};
