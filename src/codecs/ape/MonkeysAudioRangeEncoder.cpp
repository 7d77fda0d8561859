// SPDX-License-Identifier: GPL-3.0-or-later
#include "MonkeysAudioRangeEncoder.h"

// Settles carries before bytes reach the output: shiftByte keeps one byte and a count of the 0xFF
// bytes behind it until later bits decide them, then emitPending writes both.
void MonkeysAudioRangeEncoder::reset()
{
    low_ = 0;
    range_ = 1u << 31;
    pendingByte_ = 0;
    pendingRun_ = 0;
}

void MonkeysAudioRangeEncoder::emitPending(uint8_t first, uint8_t run)
{
    output_.push_back(first);
    output_.insert(output_.end(), pendingRun_, run);
    pendingRun_ = 0;
}

void MonkeysAudioRangeEncoder::shiftByte()
{
    const uint32_t top = low_ >> kByteShift;
    if (top < 0xFF) {
        emitPending(pendingByte_, 0xFF);
        pendingByte_ = uint8_t(top);
    } else if (top >= 0x100) {
        // The carry ripples through the run: a held 0x12 with two 0xFF goes out as 13 00 00.
        emitPending(uint8_t(pendingByte_ + 1), 0x00);
        pendingByte_ = uint8_t(top);
    } else {
        ++pendingRun_;
    }
    low_ = (low_ & (kBottom - 1)) << 8;
    range_ <<= 8;
}

void MonkeysAudioRangeEncoder::flush()
{
    normalize();
    // Rounding up stays inside the interval, because normalize() left range_ above 2^23.
    const uint32_t last = (low_ >> kByteShift) + 1;
    if (last > 0xFF)
        emitPending(uint8_t(pendingByte_ + 1), 0x00);
    else
        emitPending(pendingByte_, 0xFF);
    const uint8_t tail[] = {uint8_t(last), 0, 0, 0};
    output_.insert(output_.end(), std::begin(tail), std::end(tail));
}
