// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/ZNChannelMixer.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

// Remixes chunks of PCM between channel layouts in two phases. At set-up, initWithSrcFormat turns
// both layouts into label lists, and matrixMixMap lets route place each source channel, folding
// recursively where the destination has no such label; the result is one gain table. For each
// chunk, mixFrom pulls the source through one converter into per-channel floats, runs
// MatrixMixer::render over them slice by slice, and pushes the sums through the second converter
// into the caller's buffer. The gain table stays fixed between chunks, while the converters and
// the running sample time are shared state that each mixFrom call changes.
constexpr float kMinus3dB = 0.70710677f; // 1/√2

// One term of a fold: the label to route to next and the factor multiplied into the gain so far.
// All the terms of a choice apply together, so the centre goes to both left and right.
struct Contribution {
    uint32_t label;
    float gain;
};

// Where a channel goes when the destination lacks its label, best choice
// first. The first choice whose every label reaches the destination (there
// or by folding further) is taken.
std::vector<std::vector<Contribution>> foldDownChoices(uint32_t label)
{
    switch (label) {
    case kAudioChannelLabel_Center:
        return {{{kAudioChannelLabel_Left, kMinus3dB}, {kAudioChannelLabel_Right, kMinus3dB}}};
    case kAudioChannelLabel_Left:
    case kAudioChannelLabel_Right:
        return {{{kAudioChannelLabel_Center, kMinus3dB}}};
    case kAudioChannelLabel_LeftSurround:
        return {{{kAudioChannelLabel_CenterSurround, kMinus3dB}}, {{kAudioChannelLabel_Left, kMinus3dB}}};
    case kAudioChannelLabel_RightSurround:
        return {{{kAudioChannelLabel_CenterSurround, kMinus3dB}}, {{kAudioChannelLabel_Right, kMinus3dB}}};
    case kAudioChannelLabel_CenterSurround:
        return {{{kAudioChannelLabel_LeftSurround, kMinus3dB}, {kAudioChannelLabel_RightSurround, kMinus3dB}}};
    case kAudioChannelLabel_RearSurroundLeft:
        return {{{kAudioChannelLabel_LeftSurround, kMinus3dB}}};
    case kAudioChannelLabel_RearSurroundRight:
        return {{{kAudioChannelLabel_RightSurround, kMinus3dB}}};
    default: // LFE and labels without a place are dropped
        return {};
    }
}

// Unknown and unused labels say nothing about position, so two of them being equal is no match. As
// they have no fold either, such a source channel stays silent.
bool isMatchable(uint32_t label)
{
    return label != kAudioChannelLabel_Unknown && label != kAudioChannelLabel_Unused;
}

// Adds `gain` from source channel `row` to every destination channel carrying
// `label`, folding the label down when the destination has none; false when
// it reaches nothing. `path` holds the labels being folded, so that a fold
// never comes back to itself.
bool route(uint32_t label, float gain, size_t row, const std::vector<uint32_t> &dest, std::vector<float> &map,
           std::set<uint32_t> &path)
{
    // A direct match ends the recursion. If the destination carries the label twice, both channels
    // get the full gain.
    if (isMatchable(label) && std::find(dest.begin(), dest.end(), label) != dest.end()) {
        // Gains add up because two branches of a fold can end in the same channel. Centre surround
        // into a lone centre arrives through both the left and the right side at about 0.354 each,
        // giving 0.707.
        for (size_t j = 0; j < dest.size(); ++j)
            if (dest[j] == label)
                map[row * dest.size() + j] += gain;
        return true;
    }
    // The centre folds to left and right, and these fold back to the centre; without this stop the
    // recursion would not end.
    if (!path.insert(label).second)
        return false;
    bool routed = false;
    for (const auto &choice : foldDownChoices(label)) {
        // Each choice works on a copy, so one that fails halfway leaves no stray gain in the map.
        // For left surround into plain stereo, the centre surround choice fails because it leads
        // back to left surround, and the second choice then gives left 0.707.
        std::vector<float> trial = map;
        bool all = true;
        for (const auto &c : choice)
            all = route(c.label, gain * c.gain, row, dest, trial, path) && all;
        if (all) {
            map = std::move(trial);
            routed = true;
            break;
        }
    }
    // The label blocks only its own descendants; once removed, a sibling branch may fold through
    // it again.
    path.erase(label);
    return routed;
}

// The gain from every source channel to every destination channel (row i =
// source channel i), or empty when no source channel reaches the destination.
std::vector<float> matrixMixMap(const std::vector<uint32_t> &src, const std::vector<uint32_t> &dest)
{
    std::vector<float> map(src.size() * dest.size(), 0.0f);
    const bool monoSource = src.size() == 1 && src[0] == kAudioChannelLabel_Center;
    const bool destHasCenter = std::find(dest.begin(), dest.end(), kAudioChannelLabel_Center) != dest.end();
    for (size_t i = 0; i < src.size(); ++i) {
        std::set<uint32_t> path;
        // With a stereo destination both crosspoints are 1.0, and the master gain of 0.707 brings
        // each side to 0.707. Folding the centre as usual would apply the factor twice and give
        // 0.5.
        if (monoSource && !destHasCenter) {
            // A mono source is the whole programme: it feeds left and right in
            // full (the master gain sets the level), not as a folded centre.
            route(kAudioChannelLabel_Left, 1.0f, i, dest, map, path);
            route(kAudioChannelLabel_Right, 1.0f, i, dest, map, path);
        } else {
            route(src[i], 1.0f, i, dest, map, path);
        }
    }
    // Single silent rows are accepted, such as a dropped LFE channel; only a wholly silent mix
    // counts as failure.
    if (std::all_of(map.begin(), map.end(), [](float g) { return g == 0.0f; }))
        return {};
    return map;
}

bool isInterleavedPCM(const AudioStreamBasicDescription &format)
{
    return format.mFormatID == kAudioFormatLinearPCM && !(format.mFormatFlags & kAudioFormatFlagIsNonInterleaved);
}

// Without interleaving, the byte fields describe one channel's buffer, so they stay at 4 however
// many channels there are.
AudioStreamBasicDescription mixerFormat(double sampleRate, uint32_t channels)
{
    AudioStreamBasicDescription format{};
    format.mSampleRate = sampleRate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    format.mBytesPerPacket = 4;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = 4;
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = 32;
    return format;
}

// Hands a converter one prepared buffer list, once per fill. Buffers the
// list lacks stay empty, which the converter refuses.
struct ListHandOver {
    const AudioBufferList *list;
    uint32_t frames;
    // The converter may ask again within one fill. Answering with zero packets and no error then
    // marks the end of input, where handing the list over again would repeat the chunk.
    bool handed = false;
};

OSStatus handOverList(AudioConverterRef, uint32_t *ioNumberDataPackets, AudioBufferList *ioData,
                      AudioStreamPacketDescription **, void *inUserData)
{
    auto *handOver = static_cast<ListHandOver *>(inUserData);
    *ioNumberDataPackets = 0;
    if (handOver->handed)
        return 0;
    // Only the buffer descriptors are copied, so the converter reads the samples in place and they
    // must outlive the fill.
    for (uint32_t b = 0; b < std::min(ioData->mNumberBuffers, handOver->list->mNumberBuffers); ++b)
        ioData->mBuffers[b] = handOver->list->mBuffers[b];
    *ioNumberDataPackets = handOver->frames;
    handOver->handed = true;
    return 0;
}

// Converts exactly `frames` frames of `from` into `to`, whose room the caller
// has checked.
OSStatus convertAll(AudioConverterRef converter, const AudioBufferList *from, AudioBufferList *to, uint32_t frames)
{
    // The previous fill may have ended with the end of input, and the reset lets the converter
    // start afresh on this chunk.
    AudioConverterReset(converter);
    ListHandOver handOver{from, frames};
    uint32_t made = frames;
    OSStatus status = AudioConverterFillComplexBuffer(converter, handOverList, &handOver, &made, to, nullptr);
    // Both sides run at the same rate, so a short count means that frames were lost and is
    // reported as an error.
    if (status == 0 && made != frames)
        status = kAudioConverterErr_UnspecifiedError;
    return status;
}

} // namespace

// Clears each output channel and then adds the inputs to it, so the output must not overlap the
// input. Master and output gain are applied once to the finished sum.
void ZNChannelMixer::MatrixMixer::render(uint32_t frames, const float *const *in, float *const *out) const
{
    for (uint32_t j = 0; j < outputs; ++j) {
        float *o = out[j];
        std::fill(o, o + frames, 0.0f);
        for (uint32_t i = 0; i < inputs; ++i) {
            const float gain = inputGains[i] * crosspoints[size_t(i) * outputs + j];
            if (gain == 0.0f)
                continue;
            const float *x = in[i];
            for (uint32_t f = 0; f < frames; ++f)
                o[f] += gain * x[f];
        }
        const float gain = masterGain * outputGains[j];
        if (gain != 1.0f)
            for (uint32_t f = 0; f < frames; ++f)
                o[f] *= gain;
    }
}

ZNChannelMixer::ZNChannelMixer(uint32_t srcChannels, uint32_t destChannels, uint32_t destBytesPerFrame)
    : mSrcNChannels(srcChannels), mDestNChannels(destChannels), mDestBytesPerFrame(destBytesPerFrame)
{
}

ZNChannelMixer::~ZNChannelMixer() = default;

std::unique_ptr<ZNChannelMixer> ZNChannelMixer::initWithSrcFormat(const AudioStreamBasicDescription &srcFormat,
                                                                  const AudioStreamBasicDescription &destFormat,
                                                                  const AudioChannelLayout *srcLayout,
                                                                  const AudioChannelLayout *destLayout)
{
    // Equal rates are required because convertAll expects as many frames out as it puts in.
    if (!srcLayout || !destLayout || !isInterleavedPCM(srcFormat) || !isInterleavedPCM(destFormat) ||
        srcFormat.mSampleRate != destFormat.mSampleRate)
        return nullptr;
    const std::vector<uint32_t> srcLabels = channelLabelsForLayout(srcLayout);
    const std::vector<uint32_t> destLabels = channelLabelsForLayout(destLayout);
    // Labels stand for channels by position, so their number must equal the channel count or the
    // gain table's rows and columns would not line up with the buffers.
    if (srcLabels.empty() || srcLabels.size() != srcFormat.mChannelsPerFrame || destLabels.empty() ||
        destLabels.size() != destFormat.mChannelsPerFrame)
        return nullptr;

    std::unique_ptr<ZNChannelMixer> mixer(
        new ZNChannelMixer(srcFormat.mChannelsPerFrame, destFormat.mChannelsPerFrame, destFormat.mBytesPerFrame));
    mixer->mSrcLayout = copyChannelLayout(srcLayout);
    mixer->mDestLayout = copyChannelLayout(destLayout);

    const AudioStreamBasicDescription input = mixerFormat(srcFormat.mSampleRate, mixer->mSrcNChannels);
    const AudioStreamBasicDescription output = mixerFormat(srcFormat.mSampleRate, mixer->mDestNChannels);
    AudioConverterRef converter = nullptr;
    if (AudioConverterNew(&srcFormat, &input, &converter) != 0)
        return nullptr;
    // Ownership is taken before the variable is reused for the second converter, so a later early
    // return still releases the first.
    mixer->mSrcConverter.reset(converter);
    if (AudioConverterNew(&output, &destFormat, &converter) != 0)
        return nullptr;
    mixer->mDestConverter.reset(converter);

    MatrixMixer &unit = mixer->mMatrixMixer;
    unit.inputs = mixer->mSrcNChannels;
    unit.outputs = mixer->mDestNChannels;
    unit.inputGains.assign(unit.inputs, 1.0f);
    unit.outputGains.assign(unit.outputs, 1.0f);
    unit.crosspoints = matrixMixMap(srcLabels, destLabels);
    if (unit.crosspoints.empty())
        return nullptr;
    unit.masterGain = (unit.outputs == 2 && unit.inputs == 1) ? kMinus3dB : 1.0f;
    return mixer;
}

OSStatus ZNChannelMixer::mixFrom(const AudioBufferList *srcBufferList, AudioBufferList *destBufferList, uint32_t frames)
{
    if (frames == 0)
        return 0;
    // The frame limit keeps frames * 4, the byte size of one float channel, within 32 bits.
    if (!srcBufferList || !destBufferList || destBufferList->mNumberBuffers != 1 || frames > UINT32_MAX / 4)
        return kAudio_ParamError;
    if (!destBufferList->mBuffers[0].mData ||
        destBufferList->mBuffers[0].mDataByteSize < uint64_t(frames) * mDestBytesPerFrame)
        return kAudioConverterErr_InvalidOutputSize;

    // The position restarts with each chunk, whereas the sample time runs on across calls.
    mCurrentFrame = 0;
    // Channels lie one after another, channel i starting at i * frames, and the buffer lists only
    // point into these vectors.
    std::vector<float> inputSamples(size_t(frames) * mSrcNChannels);
    std::vector<float> outputSamples(size_t(frames) * mDestNChannels, 0.0f);
    mMixInputBufferList = allocateAudioBufferList(mSrcNChannels);
    mMixOutputBufferList = allocateAudioBufferList(mDestNChannels);
    for (uint32_t i = 0; i < mSrcNChannels; ++i)
        mMixInputBufferList->mBuffers[i] = {1, frames * 4, inputSamples.data() + size_t(i) * frames};
    for (uint32_t j = 0; j < mDestNChannels; ++j)
        mMixOutputBufferList->mBuffers[j] = {1, frames * 4, outputSamples.data() + size_t(j) * frames};

    OSStatus status = convertAll(mSrcConverter.get(), srcBufferList, mMixInputBufferList.get(), frames);

    // Scratch space for one slice. Each channel keeps a fixed stride of the maximum slice length,
    // even when the last slice is shorter.
    std::vector<float> slice(size_t(kMaximumFramesPerSlice) * mDestNChannels);
    std::vector<const float *> in(mSrcNChannels);
    std::vector<float *> out(mDestNChannels);
    for (uint32_t j = 0; j < mDestNChannels; ++j)
        out[j] = slice.data() + size_t(j) * kMaximumFramesPerSlice;
    while (status == 0 && mCurrentFrame < frames) {
        // For 3000 frames the slices are 1156, 1156 and 688. A failed source conversion skips the
        // loop, leaving the position at 0 and the sample time unchanged.
        const uint32_t s = std::min(kMaximumFramesPerSlice, frames - mCurrentFrame);
        for (uint32_t i = 0; i < mSrcNChannels; ++i)
            in[i] = static_cast<const float *>(mMixInputBufferList->mBuffers[i].mData) + mCurrentFrame;
        mMatrixMixer.render(s, in.data(), out.data());
        for (uint32_t j = 0; j < mDestNChannels; ++j)
            std::memcpy(static_cast<float *>(mMixOutputBufferList->mBuffers[j].mData) + mCurrentFrame, out[j],
                        size_t(s) * 4);
        mTs.mSampleTime += s;
        mCurrentFrame += s;
    }

    if (status == 0) {
        for (uint32_t j = 0; j < mDestNChannels; ++j)
            mMixOutputBufferList->mBuffers[j].mDataByteSize = frames * 4;
        status = convertAll(mDestConverter.get(), mMixOutputBufferList.get(), destBufferList, frames);
    }
    // The lists point into vectors that end with this call, so they are dropped on success and
    // failure alike; mixInputBufferList() returns null afterwards.
    mMixInputBufferList.reset();
    mMixOutputBufferList.reset();
    return status;
}
