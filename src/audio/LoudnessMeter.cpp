// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/LoudnessMeter.h"

#include "platform/Format.h"
#include "platform/FourCC.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The rates libebur128 accepts.
constexpr double kMinimumSampleRate = 16;
constexpr double kMaximumSampleRate = 2822400;

// Peaks are TruePeakMeter's.
constexpr int kMeasurementMode = EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM;

// Pairs a layout's channel label with the libebur128 channel type that sets its weight.
struct LabelChannelType {
    uint32_t label;
    int type;
};
// Labels absent here count at weight 1.
constexpr LabelChannelType kChannelTypes[] = {
    {kAudioChannelLabel_Left, EBUR128_LEFT},
    {kAudioChannelLabel_Right, EBUR128_RIGHT},
    {kAudioChannelLabel_Center, EBUR128_CENTER},
    {kAudioChannelLabel_LFEScreen, EBUR128_UNUSED},
    {kAudioChannelLabel_LeftSurround, EBUR128_LEFT_SURROUND},
    {kAudioChannelLabel_RightSurround, EBUR128_RIGHT_SURROUND},
    {kAudioChannelLabel_CenterSurround, EBUR128_Mp180},
    {kAudioChannelLabel_RearSurroundLeft, EBUR128_Mp135},
    {kAudioChannelLabel_RearSurroundRight, EBUR128_Mm135},
};
constexpr int kUnitWeightChannelType = EBUR128_CENTER;

// Searches the table linearly, so a label it lacks, including a height or wide channel, falls
// through to the unit weight.
int channelTypeForLabel(uint32_t label)
{
    for (const auto &entry : kChannelTypes)
        if (entry.label == label)
            return entry.type;
    return kUnitWeightChannelType;
}

// Returns exactly `channels` entries, which the constructor relies on when it indexes them. Labels
// are used only when there is one per channel; otherwise the layout is ignored as a whole. Six
// channels with only two labels give six centre types, so an LFE among them is counted too.
std::vector<int> channelTypesForLayout(const AudioChannelLayout *layout, uint32_t channels)
{
    if (channels == 1)
        return {EBUR128_DUAL_MONO};
    const std::vector<uint32_t> labels = channelLabelsForLayout(layout);
    std::vector<int> types(channels, kUnitWeightChannelType);
    if (labels.size() == channels)
        std::transform(labels.begin(), labels.end(), types.begin(), channelTypeForLabel);
    return types;
}

// `text` is both the lookup key in the Exceptions table and the format, so its placeholders must
// match `arguments` in number and order.
[[noreturn]] void raiseIllegalInput(const char *text, std::initializer_list<FormatArgument> arguments)
{
    throw ZNException(ZNException::IllegalInput, formatString(localizedString(text, "Exceptions"), arguments));
}

// Turns a libebur128 status into an exception: running out of memory keeps its own kind, and any
// other failure names the call in `operation`.
void check(int status, const char *operation)
{
    if (status == EBUR128_ERROR_NOMEM)
        throw ZNException::allocationFailure(ENOMEM);
    if (status != EBUR128_SUCCESS)
        throw ZNException::internalInconsistency(formatString(
            localizedString("Loudness Measurement Failed In %s (Status %d).", "Exceptions"), {operation, status}));
}

// Widening to unsigned 32 bits lets callers shift a byte by 24 without overflowing a signed int.
uint32_t byteAt(const std::byte *at, int index)
{
    return std::to_integer<uint32_t>(at[index]);
}

// Each decoder scales a little-endian sample to [-1, 1) by 2^(bits-1), as
// libebur128's own integer entry points do.
void decodeInteger8(const std::byte *in, size_t samples, double *out)
{
    for (size_t i = 0; i < samples; ++i)
        out[i] = double(int8_t(byteAt(in + i, 0))) / 128.0;
}

void decodeInteger16(const std::byte *in, size_t samples, double *out)
{
    // The cast to int16_t restores the sign: bytes 00 80 join to 0x8000, which becomes -32768 and
    // then -1.0.
    for (size_t i = 0; i < samples; ++i, in += 2)
        out[i] = double(int16_t(byteAt(in, 0) | byteAt(in, 1) << 8)) / 32768.0;
}

// A 24-bit sample placed in the top three bytes of 32 bits keeps its sign and
// takes the 32-bit scale.
void decodeInteger24(const std::byte *in, size_t samples, double *out)
{
    // Bytes 01 00 00 become 0x00000100, and 256 / 2^31 equals 1 / 2^23, the smallest 24-bit step.
    // Bytes 00 00 80 give -1.0.
    for (size_t i = 0; i < samples; ++i, in += 3)
        out[i] = double(int32_t(byteAt(in, 0) << 8 | byteAt(in, 1) << 16 | byteAt(in, 2) << 24)) / 2147483648.0;
}

void decodeInteger32(const std::byte *in, size_t samples, double *out)
{
    for (size_t i = 0; i < samples; ++i, in += 4)
        out[i] = double(int32_t(byteAt(in, 0) | byteAt(in, 1) << 8 | byteAt(in, 2) << 16 | byteAt(in, 3) << 24)) /
                 2147483648.0;
}

// NaN or infinity would stay in the K-weighting filter's state for the rest
// of the stream; such a sample is measured as silence.
void decodeFloat32(const std::byte *in, size_t samples, double *out)
{
    for (size_t i = 0; i < samples; ++i, in += 4) {
        // Assembling the bits from single bytes needs no alignment of `in` and does not depend on
        // the host's byte order.
        const float value =
            std::bit_cast<float>(byteAt(in, 0) | byteAt(in, 1) << 8 | byteAt(in, 2) << 16 | byteAt(in, 3) << 24);
        // Finite values beyond full scale pass unclipped, so a float stream can measure a peak
        // above 1.0.
        out[i] = std::isfinite(value) ? double(value) : 0.0;
    }
}

using SampleDecoder = void (*)(const std::byte *in, size_t samples, double *out);

// The decoder for a format the meter can measure; throws for any other.
SampleDecoder decoderForFormat(const AudioStreamBasicDescription &format)
{
    // The rate tests are written as negated comparisons so that NaN, for which every comparison is
    // false, is rejected as well.
    if (format.mChannelsPerFrame == 0 || format.mChannelsPerFrame > LoudnessMeter::kMaximumChannels ||
        !(format.mSampleRate >= kMinimumSampleRate) || !(format.mSampleRate <= kMaximumSampleRate))
        raiseIllegalInput("Loudness Measurement Does Not Support %u Channels At %g Hz.",
                          {format.mChannelsPerFrame, format.mSampleRate});
    const uint32_t flags = format.mFormatFlags;
    const uint32_t bits = format.mBitsPerChannel;
    // The frame size must match tightly packed samples: stereo 24-bit needs 6 bytes, so 24-bit
    // samples carried in 32-bit words (8 bytes) are refused. The product is taken in 64 bits so
    // that it cannot wrap.
    const bool littleEndianInterleaved =
        format.mFormatID == kAudioFormatLinearPCM && !(flags & kAudioFormatFlagIsBigEndian) &&
        !(flags & kAudioFormatFlagIsNonInterleaved) &&
        format.mBytesPerFrame == uint64_t(format.mChannelsPerFrame) * (bits / 8) && bits % 8 == 0;
    if (littleEndianInterleaved && (flags & kAudioFormatFlagIsFloat) && bits == 32)
        return decodeFloat32;
    if (littleEndianInterleaved && !(flags & kAudioFormatFlagIsFloat) && (flags & kAudioFormatFlagIsSignedInteger)) {
        switch (bits) {
        case 8:
            return decodeInteger8;
        case 16:
            return decodeInteger16;
        case 24:
            return decodeInteger24;
        case 32:
            return decodeInteger32;
        }
    }
    raiseIllegalInput("Loudness Measurement Does Not Support %u-Bit '%@' Samples With Format Flags 0x%X.",
                      {bits, fourCCToString(format.mFormatID), flags});
}

} // namespace

// `_decode` is declared first and so initialised first: an unsupported format throws before any
// other member is built. Passing that check also means that a frame has 1 to 256 bytes, so it fits
// `_partialFrame` and is a valid divisor.
LoudnessMeter::LoudnessMeter(const AudioStreamBasicDescription &format, const AudioChannelLayout *layout)
    : _decode(decoderForFormat(format)), _channels(format.mChannelsPerFrame), _bytesPerFrame(format.mBytesPerFrame),
      _peaks(format.mChannelsPerFrame, format.mSampleRate)
{
    // libebur128 takes a whole number of hertz, so a fractional rate is rounded here, while
    // `_peaks` receives the rate unrounded.
    _state.reset(
        ebur128_init(_channels, static_cast<unsigned long>(std::lround(format.mSampleRate)), kMeasurementMode));
    if (!_state)
        throw ZNException::allocationFailure(ENOMEM);
    const std::vector<int> types = channelTypesForLayout(layout, _channels);
    // The weights must be in place before the first frames arrive, because libebur128 applies them
    // as it computes each block's energy.
    for (uint32_t channel = 0; channel < _channels; ++channel)
        check(ebur128_set_channel(_state.get(), channel, types[channel]), "ebur128_set_channel");
    _scratch.resize(kScratchSamples);
}

// Completes a pending frame first, then measures the whole frames in place and keeps the tail.
// With 4-byte frames, a 6-byte chunk leaves 2 bytes; a following 7-byte chunk gives 2 to finish
// that frame, 4 as a whole frame and 1 to keep.
void LoudnessMeter::addFrames(std::span<const std::byte> bytes)
{
    if (_partialBytes > 0) {
        const size_t taken = std::min(bytes.size(), _bytesPerFrame - _partialBytes);
        std::memcpy(_partialFrame.data() + _partialBytes, bytes.data(), taken);
        _partialBytes += taken;
        bytes = bytes.subspan(taken);
        // A chunk may be too short to finish the frame; all its bytes are already stored, so
        // nothing is left to measure.
        if (_partialBytes < _bytesPerFrame)
            return;
        addWholeFrames(std::span(_partialFrame).first(_bytesPerFrame));
        _partialBytes = 0;
    }
    const size_t whole = bytes.size() - bytes.size() % _bytesPerFrame;
    addWholeFrames(bytes.first(whole));
    const std::span<const std::byte> rest = bytes.subspan(whole);
    if (!rest.empty())
        std::memcpy(_partialFrame.data(), rest.data(), rest.size());
    // This is always less than one frame, and zero when the chunk ended on a frame boundary.
    _partialBytes = rest.size();
}

// Zero frames return before the buffer's contents are checked, so an empty chunk may lack data.
// Bytes left over from an earlier call are still completed first, by the other overload.
void LoudnessMeter::addFrames(const AudioBufferList &chunk, uint32_t frames)
{
    if (frames == 0)
        return;
    const AudioBuffer &buffer = chunk.mBuffers[0];
    const uint64_t bytes = uint64_t(frames) * _bytesPerFrame;
    ZNRequire(chunk.mNumberBuffers >= 1 && buffer.mData && bytes <= buffer.mDataByteSize,
              "frames * bytesPerFrame <= chunk.mBuffers[0].mDataByteSize");
    addFrames(std::span(static_cast<const std::byte *>(buffer.mData), size_t(bytes)));
}

// `bytes` must hold whole frames only: with a shorter remainder `frames` would be 0 and the loop
// would never advance.
void LoudnessMeter::addWholeFrames(std::span<const std::byte> bytes)
{
    // Rounds down to whole frames: six channels give 1365 frames, or 8190 samples. Even 64
    // channels leave 128, so a slice is never empty.
    const size_t framesPerSlice = kScratchSamples / _channels;
    while (!bytes.empty()) {
        const size_t frames = std::min(framesPerSlice, bytes.size() / _bytesPerFrame);
        _decode(bytes.data(), frames * _channels, _scratch.data());
        check(ebur128_add_frames_double(_state.get(), _scratch.data(), frames), "ebur128_add_frames_double");
        // Both measurements read the same decoded block, so it must be used here before the next
        // slice overwrites it.
        _peaks.addFrames(_scratch.data(), frames);
        bytes = bytes.subspan(frames * _bytesPerFrame);
    }
}

// Covers the frames fed so far; bytes waiting in `_partialFrame` are not counted.
double LoudnessMeter::integratedLoudness() const
{
    double loudness = 0;
    check(ebur128_loudness_global(_state.get(), &loudness), "ebur128_loudness_global");
    return loudness;
}

double LoudnessMeter::truePeak() const
{
    return _peaks.truePeak();
}

double LoudnessMeter::samplePeak() const
{
    return _peaks.samplePeak();
}

// Only borrows the meters' states, so the meters must stay alive and unfed during the call. Gating
// the pooled blocks is not the same as averaging each meter's loudness, since the relative gate
// depends on all the blocks. Every state was created with the same mode, so their histograms can
// be combined.
double LoudnessMeter::albumLoudness(std::span<const LoudnessMeter *const> meters)
{
    if (meters.empty())
        return -std::numeric_limits<double>::infinity();
    std::vector<ebur128_state *> states;
    states.reserve(meters.size());
    for (const LoudnessMeter *meter : meters) {
        ZNRequire(meter != nullptr, "meter != nil");
        states.push_back(meter->_state.get());
    }
    double loudness = 0;
    check(ebur128_loudness_global_multiple(states.data(), states.size(), &loudness),
          "ebur128_loudness_global_multiple");
    return loudness;
}

// Peaks need no pooling, unlike loudness: the largest single value is the album's.
double LoudnessMeter::albumPeak(std::span<const LoudnessMeter *const> meters)
{
    double highest = 0;
    for (const LoudnessMeter *meter : meters) {
        ZNRequire(meter != nullptr, "meter != nil");
        highest = std::max(highest, meter->truePeak());
    }
    return highest;
}
