// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The shared PCM records: stream description, buffer list and channel layout,
// with fixed field widths and order, and the channel-layout tags (two 16-bit
// halves: layout and channel count) with their builders. Every decoder,
// encoder and the mixer speak them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

struct AudioStreamBasicDescription {
    double mSampleRate;
    uint32_t mFormatID;
    uint32_t mFormatFlags;
    uint32_t mBytesPerPacket;
    uint32_t mFramesPerPacket;
    uint32_t mBytesPerFrame;
    uint32_t mChannelsPerFrame;
    uint32_t mBitsPerChannel;
    uint32_t mReserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

constexpr uint32_t kAudioFormatLinearPCM = 0x6C70636D; // 'lpcm'

constexpr uint32_t kAudioFormatFlagIsFloat = 0x1;
constexpr uint32_t kAudioFormatFlagIsBigEndian = 0x2;
constexpr uint32_t kAudioFormatFlagIsSignedInteger = 0x4;
constexpr uint32_t kAudioFormatFlagIsPacked = 0x8;
constexpr uint32_t kAudioFormatFlagIsNonInterleaved = 0x20;
// The flags of every decoder's output: packed little-endian signed integers.
constexpr uint32_t kDecoderOutputFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;

struct AudioBuffer {
    uint32_t mNumberChannels;
    uint32_t mDataByteSize;
    void *mData;
};

struct AudioBufferList {
    uint32_t mNumberBuffers;
    AudioBuffer mBuffers[1];
};

struct AudioChannelDescription {
    uint32_t mChannelLabel;
    uint32_t mChannelFlags;
    float mCoordinates[3];
};
static_assert(sizeof(AudioChannelDescription) == 20);

// Held in one heap block of 12 + 20 × mNumberChannelDescriptions bytes.
struct AudioChannelLayout {
    uint32_t mChannelLayoutTag;
    uint32_t mChannelBitmap;
    uint32_t mNumberChannelDescriptions;
    AudioChannelDescription mChannelDescriptions[1];
};
constexpr size_t kAudioChannelLayoutHeaderSize = offsetof(AudioChannelLayout, mChannelDescriptions);
static_assert(kAudioChannelLayoutHeaderSize == 12);

// Size in bytes of a layout block with `descriptions` channel descriptions.
constexpr size_t audioChannelLayoutSize(uint32_t descriptions)
{
    return kAudioChannelLayoutHeaderSize + sizeof(AudioChannelDescription) * descriptions;
}

struct FreeDeleter {
    void operator()(void *p) const noexcept { std::free(p); }
};
using AudioChannelLayoutPtr = std::unique_ptr<AudioChannelLayout, FreeDeleter>;

// Layout tags: (layout number << 16) | channel count.
enum : uint32_t {
    kAudioChannelLayoutTag_UseChannelDescriptions = 0x00000000,
    kAudioChannelLayoutTag_UseChannelBitmap = 0x00010000,
    kAudioChannelLayoutTag_Mono = 0x00640001,
    kAudioChannelLayoutTag_Stereo = 0x00650002,
    kAudioChannelLayoutTag_MPEG_3_0_A = 0x00710003,
    kAudioChannelLayoutTag_Quadraphonic = 0x006C0004,
    kAudioChannelLayoutTag_DVD_10 = 0x00880004,
    kAudioChannelLayoutTag_MPEG_5_0_A = 0x00750005,
    kAudioChannelLayoutTag_MPEG_5_0_C = 0x00770005,
    kAudioChannelLayoutTag_DVD_11 = 0x00890005,
    kAudioChannelLayoutTag_MPEG_5_1_A = 0x00790006,
    kAudioChannelLayoutTag_MPEG_5_1_C = 0x007B0006,
    kAudioChannelLayoutTag_MPEG_6_1_A = 0x007D0007,
    kAudioChannelLayoutTag_MPEG_7_1_C = 0x00800008,
    kAudioChannelLayoutTag_Unknown = 0xFFFF0000,
};

// Channel labels.
enum : uint32_t {
    kAudioChannelLabel_Unknown = 0xFFFFFFFF,
    kAudioChannelLabel_Unused = 0,
    kAudioChannelLabel_Left = 1,
    kAudioChannelLabel_Right = 2,
    kAudioChannelLabel_Center = 3,
    kAudioChannelLabel_LFEScreen = 4,
    kAudioChannelLabel_LeftSurround = 5,
    kAudioChannelLabel_RightSurround = 6,
    kAudioChannelLabel_CenterSurround = 9,
    kAudioChannelLabel_RearSurroundLeft = 33,
    kAudioChannelLabel_RearSurroundRight = 34,
};

// Speakers of a WAVE channel mask; FFmpeg's channel masks use the same bits.
enum : uint32_t {
    kWaveSpeakerFrontLeft = 0x1,
    kWaveSpeakerFrontRight = 0x2,
    kWaveSpeakerFrontCenter = 0x4,
    kWaveSpeakerLowFrequency = 0x8,
    kWaveSpeakerBackLeft = 0x10,
    kWaveSpeakerBackRight = 0x20,
    kWaveSpeakerBackCenter = 0x100,
    kWaveSpeakerSideLeft = 0x200,
    kWaveSpeakerSideRight = 0x400,
};

// A zero-filled 12-byte layout whose only field set is the tag.
AudioChannelLayoutPtr channelLayoutWithTag(uint32_t tag);
// Mono for one channel, Stereo for two, Unknown for any other count.
AudioChannelLayoutPtr channelLayoutForChannelCount(uint32_t channels);
// The channel order of Vorbis, which Opus (mapping family 1) shares: mono,
// stereo, L C R, quadraphonic, 5.0, 5.1, 6.1 and 7.1 (LFE last), Unknown beyond.
AudioChannelLayoutPtr vorbisChannelLayout(uint32_t channels);
// A layout of tag 0 (use channel descriptions) with one description per label.
AudioChannelLayoutPtr channelLayoutWithLabels(const std::vector<uint32_t> &labels);
// A heap copy of a layout block (nullptr for nullptr).
AudioChannelLayoutPtr copyChannelLayout(const AudioChannelLayout *layout);

// The labels, in channel order, that a tag stands for; empty for tags
// without a known order (UseChannelDescriptions, Unknown, others).
std::vector<uint32_t> channelLabelsForLayoutTag(uint32_t tag);
// The labels of a layout: from its descriptions or from its tag.
std::vector<uint32_t> channelLabelsForLayout(const AudioChannelLayout *layout);
// The tag whose channel order is exactly these labels, or
// UseChannelDescriptions when no tag has it.
uint32_t channelLayoutTagForLabels(const std::vector<uint32_t> &labels);
// The labels of the speakers a WAVE channel mask names, in channel order
// (ascending bits). The back pair is the surround pair, or the rear-surround
// pair when the mask has the side pair too, which then is the surround pair
// (5.1 comes with either pair, 7.1 with both). Empty when the mask names a
// speaker without a label here.
std::vector<uint32_t> channelLabelsForWaveChannelMask(uint32_t mask);
// The name of a tag ("Stereo", "MPEG_5_1_C", …), or "0x%08X".
const char *channelLayoutTagName(uint32_t tag);
