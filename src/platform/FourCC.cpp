// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FourCC.h"

namespace {
// Space (0x20) counts as printable; DEL (0x7F) and bytes above it do not.
bool isPrintable(uint8_t c)
{
    return c >= 0x20 && c < 0x7F;
}
} // namespace

QString fourCCToString(uint32_t code)
{
    QString text;
    // Goes from the high byte down, so the text reads in code order: 0x6C706300 gives "lpc?".
    for (int shift = 24; shift >= 0; shift -= 8) {
        uint8_t c = uint8_t(code >> shift);
        text += isPrintable(c) ? QChar(c) : QChar('?');
    }
    return text;
}

uint32_t fourCCFromString(const QString &text)
{
    QByteArray latin = text.left(4).toLatin1();
    // "aac" becomes "aac ", which is 0x61616320; an empty text becomes four spaces.
    while (latin.size() < 4)
        latin += ' ';
    // The cast through uint8_t keeps a signed char above 0x7F from spreading its sign into the
    // higher bytes.
    return (uint32_t(uint8_t(latin[0])) << 24) | (uint32_t(uint8_t(latin[1])) << 16) |
           (uint32_t(uint8_t(latin[2])) << 8) | uint32_t(uint8_t(latin[3]));
}

QString statusToString(int32_t status)
{
    uint32_t code = uint32_t(status);
    // One unprintable byte is enough for the decimal form: -50 is 0xFFFFFFCE and fails at its
    // first byte.
    for (int shift = 24; shift >= 0; shift -= 8)
        if (!isPrintable(uint8_t(code >> shift)))
            return QString::number(status);
    return fourCCToString(code);
}
