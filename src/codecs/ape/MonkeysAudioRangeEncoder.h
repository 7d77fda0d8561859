// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

// The format's range coder: a 31-bit interval whose top byte is emitted once
// the range falls to 2^23 or below. A byte that may still take a carry is held
// back (with a run of 0xFF bytes behind it) until the carry is decided, so the
// output is appended strictly in order to the caller's buffer and nothing is
// ever patched. The first held byte is the frame's leading dummy byte.
class MonkeysAudioRangeEncoder {
public:
    explicit MonkeysAudioRangeEncoder(std::vector<uint8_t> &output) : output_(output) {}

    // Starts a frame: a fresh interval and the dummy byte pending.
    void reset();
    // Codes the symbol [start, start + width) out of `total`.
    void encode(uint32_t start, uint32_t width, uint32_t total)
    {
        normalize();
        const uint32_t step = range_ / total;
        low_ += step * start;
        range_ = step * width;
    }
    // The same with a total of 2^shift.
    void encodeShift(uint32_t start, uint32_t width, uint32_t shift)
    {
        normalize();
        const uint32_t step = range_ >> shift;
        low_ += step * start;
        range_ = step * width;
    }
    // Emits the pending bytes and enough of the interval for the decoder's
    // four bytes of look-ahead.
    void flush();

private:
    static constexpr uint32_t kBottom = 1u << 23;
    static constexpr uint32_t kByteShift = 23;

    void normalize()
    {
        while (range_ <= kBottom)
            shiftByte();
    }
    void shiftByte();
    void emitPending(uint8_t first, uint8_t run);

    std::vector<uint8_t> &output_;
    uint32_t low_ = 0;
    uint32_t range_ = 1u << 31;
    uint8_t pendingByte_ = 0;
    uint32_t pendingRun_ = 0;
};
