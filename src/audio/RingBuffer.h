// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

// A byte FIFO of fixed but growable capacity between a decoder's fill and the
// encode operation's read. Positions are kept as offsets together with a
// count of stored bytes, so that a full buffer and an empty one are told apart
// even when both positions coincide. Not locked: a ring buffer belongs to one
// decoder and is used on one thread.
class RingBuffer {
public:
    struct FreeStorage {
        void operator()(uint8_t *block) const noexcept { std::free(block); }
    };
    using Storage = std::unique_ptr<uint8_t[], FreeStorage>;

    static constexpr uint32_t kDefaultSize = 32768;

    RingBuffer() : RingBuffer(kDefaultSize) {}
    explicit RingBuffer(uint32_t size);
    ~RingBuffer();
    RingBuffer(const RingBuffer &) = delete;
    RingBuffer &operator=(const RingBuffer &) = delete;

    uint32_t size() const { return _bufferSize; }
    uint32_t bytesAvailable() const { return _stored; }
    uint32_t freeSpaceAvailable() const { return _bufferSize - _stored; }
    uint32_t contiguousBytesAvailable() const;
    uint32_t contiguousFreeSpaceAvailable() const;

    void reset();
    // Grows the storage to `newSize` bytes, keeping the stored data; a size not
    // larger than the current one changes nothing.
    void resize(uint32_t newSize);

    // Copies min(byteCount, bytesAvailable) bytes out; returns the count copied.
    uint32_t getData(void *buf, uint32_t byteCount);
    // Copies byteCount bytes in; the caller makes sure there is room.
    uint32_t putData(const void *data, uint32_t byteCount);

    // Normalises, then returns the write position; freeSpaceAvailable bytes
    // from there are contiguous and writable.
    uint8_t *exposeBufferForWriting();
    void wroteBytes(uint32_t count);
    // Normalises, then returns the read position; bytesAvailable bytes from
    // there are contiguous.
    const uint8_t *exposeBufferForReading();
    void readBytes(uint32_t count);

    // Moves the stored data to the start of the storage.
    void normalizeBuffer();

private:
    uint32_t advance(uint32_t position, uint32_t count) const;

    Storage _buffer;
    uint32_t _bufferSize = 0;
    uint32_t _readOffset = 0;
    uint32_t _writeOffset = 0;
    uint32_t _stored = 0;
};
