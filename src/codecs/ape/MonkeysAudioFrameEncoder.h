// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MonkeysAudioCompressionLevel.h"
#include "MonkeysAudioNNFilter.h"
#include "MonkeysAudioPredictor.h"
#include "MonkeysAudioRangeEncoder.h"
#include "MonkeysAudioResidualEncoder.h"
#include "MonkeysAudioWaveFormat.h"

#include <cstdint>
#include <span>
#include <vector>

// Turns one frame of PCM into the frame's bytes: the CRC word, the flags word
// when the frame is silent in a channel or has two equal channels, then the
// range-coded residuals. Every stage starts afresh in each frame, as decoders
// expect, so one encoder object serves all frames of a file.
//
// Stereo frames are coded as Y = right - left and X = left + Y / 2, Y first in
// every stage; frames whose channels are equal are coded as one mono channel.
// Silent frames carry no residuals at all.
class MonkeysAudioFrameEncoder {
public:
    enum class FrameFlag : uint32_t {
        // Mono: the frame is silent. Stereo: the second channel is.
        SilentSecond = 1,
        SilentFirst = 2,
        PseudoStereo = 4,
    };

    MonkeysAudioFrameEncoder(const MonkeysAudioWaveFormat &format, MonkeysAudioCompressionLevel level);

    // `pcm` holds whole blocks. The bytes returned stay valid until the next call.
    std::span<const uint8_t> encodeFrame(std::span<const uint8_t> pcm);
    // Blocks of all frames so far whose stereo prediction differs between
    // 32-bit and exact arithmetic.
    uint64_t divergentBlocks() const { return divergentBlocks_; }

private:
    struct Channel {
        MonkeysAudioPredictor predictor;
        std::vector<MonkeysAudioNNFilter> filters;
        MonkeysAudioResidualEncoder residuals;

        void reset();
        int32_t filter(int32_t residual)
        {
            for (MonkeysAudioNNFilter &f : filters)
                residual = f.compress(residual);
            return residual;
        }
    };

    uint32_t flagsFor(std::span<const uint8_t> pcm) const;
    template <int Bits> uint32_t flagsOf(std::span<const uint8_t> pcm) const;
    template <int Bits> void encodeStereo(std::span<const uint8_t> pcm);
    template <int Bits> void encodeMono(std::span<const uint8_t> pcm, uint32_t stride);
    void appendWord(uint32_t word);

    MonkeysAudioWaveFormat format_;
    std::vector<uint8_t> bytes_;
    MonkeysAudioRangeEncoder coder_;
    Channel y_;
    Channel x_;
    uint64_t divergentBlocks_ = 0;
};
