// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/RingBuffer.h"

#include "platform/ZNException.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// calloc rather than new, so that a failed allocation raises the system's
// reason instead of ending the process.
RingBuffer::Storage allocateZeroed(uint32_t size)
{
    // calloc is not bound by the C standard to set errno, so it is cleared first. A value left by
    // an earlier call is then not reported, and ENOMEM stands in when none was set.
    errno = 0;
    RingBuffer::Storage block(static_cast<uint8_t *>(std::calloc(size, 1)));
    if (!block)
        throw ZNException::allocationFailure(errno ? errno : ENOMEM);
    return block;
}

} // namespace

RingBuffer::RingBuffer(uint32_t size)
{
    // calloc may return null for zero bytes, which would look like a failed allocation.
    ZNRequire(0 < size, "0 < size");
    _buffer = allocateZeroed(size);
    _bufferSize = size;
}

RingBuffer::~RingBuffer() = default;

uint32_t RingBuffer::contiguousBytesAvailable() const
{
    if (_stored == 0)
        return 0;
    // With bytes stored, equal offsets mean a full buffer, so they fall through to the run that
    // ends at the end of the storage.
    if (_writeOffset > _readOffset)
        return _writeOffset - _readOffset;
    return _bufferSize - _readOffset;
}

uint32_t RingBuffer::contiguousFreeSpaceAvailable() const
{
    if (_stored == _bufferSize)
        return 0;
    if (_writeOffset < _readOffset)
        return _readOffset - _writeOffset;
    return _bufferSize - _writeOffset;
}

void RingBuffer::reset()
{
    _readOffset = _writeOffset = 0;
    _stored = 0;
}

uint32_t RingBuffer::advance(uint32_t position, uint32_t count) const
{
    uint64_t moved = uint64_t(position) + count;
    // A position equal to the size is kept rather than wrapped; getData and putData then find a
    // contiguous run of 0 and carry on at the start.
    return moved > _bufferSize ? 0 : uint32_t(moved);
}

void RingBuffer::normalizeBuffer()
{
    if (_stored == 0) {
        _readOffset = _writeOffset = 0;
        return;
    }
    if (_readOffset == 0)
        return;
    // The bytes from the read position to the end come first, then those
    // before it: wrapped or not, the stored bytes end up at the start.
    std::rotate(_buffer.get(), _buffer.get() + _readOffset, _buffer.get() + _bufferSize);
    // With size 8, read offset 6 and 5 bytes stored, the bytes at 6, 7, 0, 1, 2 move to 0…4 and
    // the write offset becomes 5.
    _readOffset = 0;
    _writeOffset = _stored;
}

void RingBuffer::resize(uint32_t newSize)
{
    if (newSize <= _bufferSize)
        return;
    // Wrapped data has to be made linear before the copy, or its second part would no longer
    // follow the old end. A full buffer gets a write offset equal to the old size, which is where
    // the new space begins.
    normalizeBuffer();
    Storage storage = allocateZeroed(newSize);
    std::memcpy(storage.get(), _buffer.get(), _bufferSize);
    _buffer = std::move(storage);
    _bufferSize = newSize;
}

uint32_t RingBuffer::getData(void *buf, uint32_t byteCount)
{
    ZNRequire(nullptr != buf, "NULL != buf");
    uint32_t n = std::min(byteCount, _stored);
    if (n == 0)
        return 0;
    auto *out = static_cast<uint8_t *>(buf);
    uint32_t contiguous = contiguousBytesAvailable();
    // When the wanted bytes run past the end, the rest comes from the start: with size 8, read
    // offset 6 and n = 5, two bytes come from 6 and three from 0, leaving the read offset at 3.
    if (contiguous >= n) {
        std::memcpy(out, _buffer.get() + _readOffset, n);
        _readOffset += n;
    } else {
        std::memcpy(out, _buffer.get() + _readOffset, contiguous);
        std::memcpy(out + contiguous, _buffer.get(), n - contiguous);
        _readOffset = n - contiguous;
    }
    _stored -= n;
    return n;
}

uint32_t RingBuffer::putData(const void *data, uint32_t byteCount)
{
    ZNRequire(nullptr != data, "NULL != data");
    ZNRequire(0 < byteCount, "0 < byteCount");
    // Checked before any copy, because neither branch below tests whether it would overwrite
    // unread bytes.
    ZNRequire(freeSpaceAvailable() >= byteCount, "[self freeSpaceAvailable] >= byteCount");
    const auto *in = static_cast<const uint8_t *>(data);
    uint32_t contiguous = contiguousFreeSpaceAvailable();
    if (contiguous >= byteCount) {
        std::memcpy(_buffer.get() + _writeOffset, in, byteCount);
        _writeOffset += byteCount;
    } else {
        std::memcpy(_buffer.get() + _writeOffset, in, contiguous);
        std::memcpy(_buffer.get(), in + contiguous, byteCount - contiguous);
        _writeOffset = byteCount - contiguous;
    }
    _stored += byteCount;
    return byteCount;
}

uint8_t *RingBuffer::exposeBufferForWriting()
{
    // After this the free space is one run from the write offset to the end. Call wroteBytes()
    // with the count actually written before any other use, as the bytes are not counted as stored
    // until then.
    normalizeBuffer();
    return _buffer.get() + _writeOffset;
}

void RingBuffer::wroteBytes(uint32_t count)
{
    _writeOffset = advance(_writeOffset, count);
    _stored = uint32_t(std::min<uint64_t>(uint64_t(_stored) + count, _bufferSize));
}

const uint8_t *RingBuffer::exposeBufferForReading()
{
    normalizeBuffer();
    return _buffer.get() + _readOffset;
}

void RingBuffer::readBytes(uint32_t count)
{
    _readOffset = advance(_readOffset, count);
    // Limited to what is stored, so the unsigned count cannot wrap below zero.
    _stored -= std::min(count, _stored);
}
