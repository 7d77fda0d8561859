// SPDX-License-Identifier: GPL-3.0-or-later
#include "MonkeysAudioFrameEncoder.h"

#include "MonkeysAudioCRC32.h"

namespace {

// Encodes one frame at a time into bytes_, which is reused for every frame. encodeFrame writes the
// checksum and flags, resets the coder and both channels, and then sends each sample through
// predictor, filters and residual coder in that order. flagsFor decides beforehand whether samples
// are coded as a pair, as one channel or not at all. The sample width is a template parameter,
// chosen once per frame instead of once per sample.
constexpr uint32_t kFlagsFollow = 0x80000000u;

// Reads a little-endian sample as a signed value; 8-bit input is unsigned, so 0 to 255 becomes
// -128 to 127. For 24 bits the value is shifted up to put its sign at bit 31, then back: FF FF FF
// becomes 0xFFFFFF00 and then -1.
template <int Bits> int32_t sampleAt(const uint8_t *p)
{
    if constexpr (Bits == 8)
        return int32_t(p[0]) - 128;
    else if constexpr (Bits == 16)
        return int16_t(uint16_t(p[0] | p[1] << 8));
    else
        return int32_t((uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16) << 8) >> 8;
}

constexpr uint32_t flag(MonkeysAudioFrameEncoder::FrameFlag f)
{
    return uint32_t(f);
}

} // namespace

void MonkeysAudioFrameEncoder::Channel::reset()
{
    predictor.reset();
    for (MonkeysAudioNNFilter &f : filters)
        f.reset();
    residuals.reset();
}

// Both channels get filters of the same shapes but as separate objects, since each adapts to its
// own signal. Their order in the list is the order in which they are applied.
MonkeysAudioFrameEncoder::MonkeysAudioFrameEncoder(const MonkeysAudioWaveFormat &format,
                                                   MonkeysAudioCompressionLevel level)
    : format_(format), coder_(bytes_)
{
    for (const MonkeysAudioNNFilterShape &shape : MonkeysAudioLevels::nnFilters(level)) {
        y_.filters.emplace_back(shape.order, shape.shift);
        x_.filters.emplace_back(shape.order, shape.shift);
    }
}

// High byte first: 0x12345678 is appended as 12 34 56 78.
void MonkeysAudioFrameEncoder::appendWord(uint32_t word)
{
    const uint8_t bigEndian[] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
    bytes_.insert(bytes_.end(), std::begin(bigEndian), std::end(bigEndian));
}

// The loops stop only when p equals end, so pcm must hold whole blocks. An empty span counts as
// silent.
template <int Bits> uint32_t MonkeysAudioFrameEncoder::flagsOf(std::span<const uint8_t> pcm) const
{
    constexpr uint32_t width = Bits / 8;
    const uint8_t *p = pcm.data();
    const uint8_t *end = p + pcm.size();
    if (format_.channels == 1) {
        for (; p != end; p += width)
            if (sampleAt<Bits>(p) != 0)
                return 0;
        return flag(FrameFlag::SilentSecond);
    }
    bool firstSilent = true;
    bool secondSilent = true;
    bool equal = true;
    for (; p != end; p += 2 * width) {
        const int32_t first = sampleAt<Bits>(p);
        const int32_t second = sampleAt<Bits>(p + width);
        firstSilent &= first == 0;
        secondSilent &= second == 0;
        equal &= first == second;
        // Once all three conditions have failed none can hold again, so ordinary audio usually
        // leaves after a few blocks. A fully silent stereo frame keeps all three and returns 2 + 1
        // + 4 = 7.
        if (!(firstSilent | secondSilent | equal))
            return 0;
    }
    return (firstSilent ? flag(FrameFlag::SilentFirst) : 0) | (secondSilent ? flag(FrameFlag::SilentSecond) : 0) |
           (equal ? flag(FrameFlag::PseudoStereo) : 0);
}

uint32_t MonkeysAudioFrameEncoder::flagsFor(std::span<const uint8_t> pcm) const
{
    switch (format_.bitsPerSample) {
    case 8:
        return flagsOf<8>(pcm);
    case 16:
        return flagsOf<16>(pcm);
    // Any width other than 8 or 16 is read as 24 bits, here and in encodeFrame.
    default:
        return flagsOf<24>(pcm);
    }
}

template <int Bits> void MonkeysAudioFrameEncoder::encodeStereo(std::span<const uint8_t> pcm)
{
    constexpr uint32_t width = Bits / 8;
    // Y is predicted before this block's X exists, so it uses the X of the block before, which is
    // 0 at the start of a frame. X can use the current Y.
    int32_t previousX = 0;
    for (const uint8_t *p = pcm.data(), *end = p + pcm.size(); p != end; p += 2 * width) {
        const int32_t left = sampleAt<Bits>(p);
        const int32_t right = sampleAt<Bits>(p + width);
        const int32_t y = right - left;
        // Division truncates, yet nothing is lost: left 100 and right 103 give y = 3 and x = 101,
        // from which 101 - 3 / 2 = 100 and 100 + 3 = 103 come back.
        const int32_t x = left + y / 2;
        const int32_t predictedY = y_.predictor.compressStereo(y, previousX);
        const int32_t predictedX = x_.predictor.compressStereo(x, y);
        previousX = x;
        y_.residuals.encode(coder_, y_.filter(predictedY));
        x_.residuals.encode(coder_, x_.filter(predictedX));
    }
    divergentBlocks_ += y_.predictor.divergentBlocks() + x_.predictor.divergentBlocks();
}

// The stride is a whole block, so of two equal channels only the first is read: 16-bit stereo
// steps 4 bytes and uses 2. Only y_ takes part.
template <int Bits> void MonkeysAudioFrameEncoder::encodeMono(std::span<const uint8_t> pcm, uint32_t stride)
{
    for (const uint8_t *p = pcm.data(), *end = p + pcm.size(); p != end; p += stride)
        y_.residuals.encode(coder_, y_.filter(y_.predictor.compressMono(sampleAt<Bits>(p))));
}

std::span<const uint8_t> MonkeysAudioFrameEncoder::encodeFrame(std::span<const uint8_t> pcm)
{
    bytes_.clear();
    bytes_.reserve(pcm.size() + pcm.size() / 8 + 64);

    // The shift drops the lowest bit of the checksum and frees the top bit, which then tells
    // whether a flags word follows.
    const uint32_t crc = MonkeysAudioCRC32::update(0, pcm) >> 1;
    const uint32_t flags = flagsFor(pcm);
    appendWord(flags != 0 ? crc | kFlagsFollow : crc);
    if (flags != 0)
        appendWord(flags);

    coder_.reset();
    y_.reset();
    x_.reset();
    const bool stereo = format_.channels == 2;
    const uint32_t silent =
        stereo ? flag(FrameFlag::SilentFirst) | flag(FrameFlag::SilentSecond) : flag(FrameFlag::SilentSecond);
    const bool mono = !stereo || (flags & flag(FrameFlag::PseudoStereo)) != 0;
    // Skips the residuals only if every channel is silent. Stereo flags of 7 contain the mask 3
    // and skip; flags of 1, one silent channel, are still coded as a pair.
    if ((flags & silent) != silent) {
        const uint32_t stride = format_.blockAlign();
        switch (format_.bitsPerSample) {
        case 8:
            mono ? encodeMono<8>(pcm, stride) : encodeStereo<8>(pcm);
            break;
        case 16:
            mono ? encodeMono<16>(pcm, stride) : encodeStereo<16>(pcm);
            break;
        default:
            mono ? encodeMono<24>(pcm, stride) : encodeStereo<24>(pcm);
            break;
        }
    }
    // Runs for silent frames as well, so the coder is closed off in every frame.
    coder_.flush();
    return bytes_;
}
