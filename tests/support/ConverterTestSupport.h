// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers shared by the converter and mixer tests: PCM descriptions, packing
// of samples, and a feeder that hands input to a converter in a scripted
// sequence of pieces through one reused buffer, as the encode loop does.

#include "audio/AudioConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ConverterTest {

inline AudioStreamBasicDescription pcm(double rate, uint32_t channels, uint32_t bits, bool isFloat = false,
                                       bool interleaved = true)
{
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = (isFloat ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger) | kAudioFormatFlagIsPacked |
                     (interleaved ? 0 : kAudioFormatFlagIsNonInterleaved);
    f.mBitsPerChannel = bits;
    f.mChannelsPerFrame = channels;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = f.mBytesPerPacket = bits / 8 * (interleaved ? channels : 1);
    return f;
}

// Little-endian signed samples of `bits` bits, packed.
inline std::vector<uint8_t> packInts(const std::vector<int32_t> &samples, uint32_t bits)
{
    const uint32_t bytes = bits / 8;
    std::vector<uint8_t> out(samples.size() * bytes);
    for (size_t i = 0; i < samples.size(); ++i)
        for (uint32_t b = 0; b < bytes; ++b)
            out[i * bytes + b] = uint8_t(uint32_t(samples[i]) >> (8 * b));
    return out;
}

inline std::vector<int32_t> unpackInts(const std::vector<uint8_t> &bytes, uint32_t bits)
{
    const uint32_t width = bits / 8;
    std::vector<int32_t> out(bytes.size() / width);
    for (size_t i = 0; i < out.size(); ++i) {
        uint32_t v = 0;
        for (uint32_t b = 0; b < width; ++b)
            v |= uint32_t(bytes[i * width + b]) << (8 * b);
        const uint32_t shift = 32 - bits;
        out[i] = int32_t(v << shift) >> shift;
    }
    return out;
}

inline std::vector<uint8_t> packFloats(const std::vector<float> &samples)
{
    std::vector<uint8_t> out(samples.size() * 4);
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

inline std::vector<float> unpackFloats(const std::vector<uint8_t> &bytes)
{
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// Hands out interleaved input in pieces of the scripted sizes (cycled; 0 is a
// hand-over of no frames), through one buffer that is overwritten on every
// call; after the input, 0 frames for ever.
struct Feeder {
    const std::vector<uint8_t> *input = nullptr;
    uint32_t bytesPerFrame = 0;
    std::vector<uint32_t> pieces;
    size_t offset = 0; // bytes handed out
    size_t nextPiece = 0;
    std::vector<uint8_t> handOver;
    unsigned calls = 0;

    bool exhausted() const { return offset >= input->size(); }

    static OSStatus callback(AudioConverterRef, uint32_t *ioFrames, AudioBufferList *ioData,
                             AudioStreamPacketDescription **, void *userData)
    {
        auto *self = static_cast<Feeder *>(userData);
        ++self->calls;
        uint32_t frames = 0;
        if (!self->exhausted()) {
            frames = self->pieces.empty() ? uint32_t(self->input->size() / self->bytesPerFrame)
                                          : self->pieces[self->nextPiece++ % self->pieces.size()];
            frames = uint32_t(std::min<size_t>(frames, (self->input->size() - self->offset) / self->bytesPerFrame));
        }
        const size_t bytes = size_t(frames) * self->bytesPerFrame;
        std::fill(self->handOver.begin(), self->handOver.end(), uint8_t(0x5A)); // the last piece is gone
        self->handOver.resize(std::max<size_t>(bytes, 1));
        std::memcpy(self->handOver.data(), self->input->data() + self->offset, bytes);
        self->offset += bytes;
        ioData->mBuffers[0].mData = self->handOver.data();
        ioData->mBuffers[0].mDataByteSize = uint32_t(bytes);
        *ioFrames = frames;
        return 0;
    }
};

// Runs fills of the scripted output sizes (cycled) until a fill makes
// nothing; returns the interleaved output bytes.
inline std::vector<uint8_t> drainConverter(AudioConverterRef converter, Feeder &feeder,
                                           const AudioStreamBasicDescription &out,
                                           std::vector<uint32_t> fillSizes = {4096})
{
    std::vector<uint8_t> result;
    std::vector<uint8_t> block;
    for (size_t pass = 0;; ++pass) {
        const uint32_t frames = fillSizes[pass % fillSizes.size()];
        block.assign(size_t(frames) * out.mBytesPerFrame, 0);
        AudioBufferList list{1, {{out.mChannelsPerFrame, uint32_t(block.size()), block.data()}}};
        uint32_t made = frames;
        OSStatus status = AudioConverterFillComplexBuffer(converter, Feeder::callback, &feeder, &made, &list, nullptr);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(list.mBuffers[0].mDataByteSize, made * out.mBytesPerFrame);
        if (status != 0 || made == 0)
            break;
        result.insert(result.end(), block.begin(), block.begin() + size_t(made) * out.mBytesPerFrame);
    }
    return result;
}

// Converts the whole input with the given piece and fill scripts.
inline std::vector<uint8_t> convert(const AudioStreamBasicDescription &in, const AudioStreamBasicDescription &out,
                                    const std::vector<uint8_t> &input, std::vector<uint32_t> pieces = {4096},
                                    std::vector<uint32_t> fillSizes = {4096})
{
    AudioConverterRef converter = nullptr;
    EXPECT_EQ(AudioConverterNew(&in, &out, &converter), 0);
    if (!converter)
        return {};
    AudioConverterPtr owner(converter);
    Feeder feeder;
    feeder.input = &input;
    feeder.bytesPerFrame = in.mBytesPerFrame;
    feeder.pieces = std::move(pieces);
    return drainConverter(converter, feeder, out, std::move(fillSizes));
}

} // namespace ConverterTest
