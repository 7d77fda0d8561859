// SPDX-License-Identifier: GPL-3.0-or-later
#include "MonkeysAudioCRC32.h"

#include <array>

namespace {

// CRC-32 kept in step with a running value: the eight tables are built at compile time, and the
// update consumes eight bytes per round through them, then finishes the tail bytewise with table
// 0.
constexpr uint32_t kPolynomial = 0xEDB88320u;

using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables makeTables()
{
    Tables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1u) ? kPolynomial : 0u);
        tables[0][i] = crc;
    }
    // Entry b of table t is entry b of table t - 1 carried over one more zero byte, so it gives
    // the effect of byte b with t bytes still to follow.
    for (uint32_t i = 0; i < 256; ++i)
        for (size_t t = 1; t < tables.size(); ++t)
            tables[t][i] = (tables[t - 1][i] >> 8) ^ tables[0][tables[t - 1][i] & 0xFFu];
    return tables;
}

constexpr Tables kTables = makeTables();

} // namespace

uint32_t MonkeysAudioCRC32::update(uint32_t crc, std::span<const uint8_t> bytes)
{
    crc = ~crc;
    const uint8_t *p = bytes.data();
    size_t left = bytes.size();
    while (left >= 8) {
        // The running value overlaps only the first four bytes. Shifts make the result independent
        // of the host's byte order.
        const uint32_t low = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        crc = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
              kTables[4][low >> 24] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
        p += 8;
        left -= 8;
    }
    while (left--)
        crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFF];
    return ~crc;
}
