// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>

// Four-character codes are 32-bit values holding the big-endian reading of
// their four characters: "lpcm" is 0x6C70636D.
constexpr uint32_t fourCC(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) | (uint32_t(uint8_t(code[2])) << 8) |
           uint32_t(uint8_t(code[3]));
}

// The four characters of a code, for showing statuses and identifiers. Bytes
// that are not printable ASCII are shown as '?'.
QString fourCCToString(uint32_t code);

// The code of the first four characters of `text` (Latin-1), padded with spaces.
uint32_t fourCCFromString(const QString &text);

// A status code as the user sees it: its four characters when all four are
// printable, otherwise the decimal number.
QString statusToString(int32_t status);
