// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// A running hash of interleaved PCM, the way the encoder received it or a
// decoder delivers it: packed little-endian signed samples of 8, 16, 24 or
// 32 bits. Every sample is hashed in one canonical form, a 32-bit integer
// with the sample in its high bits, so that a file a decoder delivers wider
// than it was written still matches when the audio is the same. The frames
// are hashed with XXH3 in blocks of `kBlockFrames`, whatever the chunks they
// came in: two hashes that differ tell the first block where they do, and a
// hash costs one 64-bit value per block.
class PCMHash {
public:
    static constexpr uint32_t kBlockFrames = 4096;

    explicit PCMHash(uint32_t channels);

    // Adds `frames` frames of `bitsPerChannel`-bit samples from `bytes`.
    void add(std::span<const uint8_t> bytes, uint32_t frames, uint32_t bitsPerChannel);
    // Hashes the last, partial block; call once, after the last `add`.
    void finish();

    uint32_t channels() const { return _channels; }
    int64_t frames() const { return _frames; }
    const std::vector<uint64_t> &blockHashes() const { return _blocks; }

    // Nothing when the two finished hashes are of the same audio; otherwise
    // the first frame of the first block in which they differ (or the frame
    // where the shorter one ends).
    static std::optional<int64_t> firstDifference(const PCMHash &a, const PCMHash &b);

private:
    void hashBlock();

    uint32_t _channels;
    int64_t _frames = 0;
    std::vector<int32_t> _block; // the canonical samples of the block being filled
    size_t _filled = 0;          // samples in `_block`
    std::vector<uint64_t> _blocks;
};
