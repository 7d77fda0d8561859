// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/PCMHash.h"

#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// One canonical sample from `bits`-bit little-endian bytes; the width is a
// template argument so that the copy loops are free of branches.
// The 16- and 32-bit forms load the host's integers (little-endian, as the
// samples are), which the compiler turns into vector loads and shifts.
static_assert(std::endian::native == std::endian::little);
template <uint32_t bits> inline int32_t canonicalSample(const uint8_t *s)
{
    // Shifting as unsigned puts the top bit into the sign without signed overflow: byte 0x80
    // becomes -2^31. A sample 0x12 at 8 bits and 0x1200 at 16 bits both give 0x12000000, so they
    // hash alike.
    if constexpr (bits == 8) {
        return int32_t(uint32_t(s[0]) << 24);
    } else if constexpr (bits == 16) {
        uint16_t v;
        std::memcpy(&v, s, sizeof v);
        return int32_t(uint32_t(v) << 16);
    } else if constexpr (bits == 24) {
        return int32_t(uint32_t(s[0]) << 8 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 24);
    } else {
        int32_t v;
        std::memcpy(&v, s, sizeof v);
        return v;
    }
}

template <uint32_t bits> void copyCanonical(const uint8_t *from, int32_t *to, size_t samples)
{
    for (size_t i = 0; i < samples; ++i)
        to[i] = canonicalSample<bits>(from + i * (bits / 8));
}

} // namespace

// A count of 0 is taken as 1: `add` divides by it, and an empty block would keep its loop from
// advancing.
PCMHash::PCMHash(uint32_t channels) : _channels(std::max<uint32_t>(channels, 1))
{
    _block.resize(size_t(kBlockFrames) * _channels);
}

void PCMHash::add(std::span<const uint8_t> bytes, uint32_t frames, uint32_t bitsPerChannel)
{
    const size_t bytesPerSample = bitsPerChannel / 8;
    if (bytesPerSample == 0 || bytesPerSample > 4)
        return;
    // Bounded by what `bytes` holds as well: 4 stereo frames at 16 bits with only 12 bytes there
    // give min(8, 6) = 6 samples, or 3 frames.
    size_t samples = std::min(size_t(frames) * _channels, bytes.size() / bytesPerSample);
    const uint8_t *from = bytes.data();
    _frames += int64_t(samples / _channels);
    while (samples > 0) {
        // 5000 mono frames fill one block of 4096 and leave 904 waiting for the next call.
        const size_t n = std::min(samples, _block.size() - _filled);
        int32_t *to = _block.data() + _filled;
        switch (bitsPerChannel) {
        case 8:
            copyCanonical<8>(from, to, n);
            break;
        case 16:
            copyCanonical<16>(from, to, n);
            break;
        case 24:
            copyCanonical<24>(from, to, n);
            break;
        default:
            copyCanonical<32>(from, to, n);
            break;
        }
        from += n * bytesPerSample;
        _filled += n;
        samples -= n;
        // Emptying a full block at once keeps `_filled` below the block size, so `n` is at least 1
        // in each round.
        if (_filled == _block.size())
            hashBlock();
    }
}

void PCMHash::finish()
{
    if (_filled > 0)
        hashBlock();
}

void PCMHash::hashBlock()
{
    // Only the filled part is hashed; behind it lie samples of the block before.
    _blocks.push_back(XXH3_64bits(_block.data(), _filled * sizeof(int32_t)));
    _filled = 0;
}

std::optional<int64_t> PCMHash::firstDifference(const PCMHash &a, const PCMHash &b)
{
    if (a._channels != b._channels)
        return 0;
    const size_t common = std::min(a._blocks.size(), b._blocks.size());
    // Mono lengths of 5000 and 6000 frames differ in their second block and give 4096, the start
    // of that block, not 5000.
    for (size_t i = 0; i < common; ++i)
        if (a._blocks[i] != b._blocks[i])
            return int64_t(i) * kBlockFrames;
    if (a._frames != b._frames)
        return std::min(a._frames, b._frames);
    return std::nullopt;
}
