// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The PCM converter every encode operation, the channel mixer and the DSD and
// Opus paths use: sample rate, sample width and integer/float conversion
// between two linear-PCM stream descriptions with equal channel counts, rate
// conversion by libsoxr at its very-high-quality setting. Its interface is a
// C-shaped pull converter (an opaque reference, a fill that calls back for
// input as it needs it, statuses as four-character codes), so that a caller
// hands it a source once and takes converted chunks of any size.

#include "audio/AudioTypes.h"
#include "platform/FourCC.h"

#include <cstdint>
#include <memory>

using OSStatus = int32_t;

class AudioConverter;
using AudioConverterRef = AudioConverter *;
using AudioConverterPropertyID = uint32_t;

// Packet descriptions only matter for compressed formats; linear PCM never
// uses them, and the converter never reads or writes them.
struct AudioStreamPacketDescription {
    int64_t mStartOffset;
    uint32_t mVariableFramesInPacket;
    uint32_t mDataByteSize;
};

// The input callback. On entry *ioNumberDataPackets holds the number of frames
// the converter would like and ioData has one empty buffer per source buffer;
// the callback points the buffers at its frames (they stay the callback's and
// need to stay valid only until the callback returns), sets the count to the
// frames supplied and returns 0. A count of 0 means no more input now. A
// non-zero return stops the fill, which hands that status back to its caller
// together with the frames made so far; the frames of that call are ignored.
using AudioConverterComplexInputDataProc = OSStatus (*)(AudioConverterRef inAudioConverter,
                                                        uint32_t *ioNumberDataPackets, AudioBufferList *ioData,
                                                        AudioStreamPacketDescription **outDataPacketDescription,
                                                        void *inUserData);

enum : OSStatus {
    kAudio_ParamError = -50,
    kAudio_MemFullError = -108,
    kAudioConverterErr_FormatNotSupported = OSStatus(fourCC("fmt?")),
    kAudioConverterErr_PropertyNotSupported = OSStatus(fourCC("prop")),
    kAudioConverterErr_InvalidInputSize = OSStatus(fourCC("insz")),
    kAudioConverterErr_InvalidOutputSize = OSStatus(fourCC("otsz")),
    kAudioConverterErr_UnspecifiedError = OSStatus(fourCC("what")),
    kAudioConverterErr_BadPropertySizeError = OSStatus(fourCC("!siz")),
    kAudioConverterErr_InputSampleRateOutOfRange = OSStatus(fourCC("!isr")),
    kAudioConverterErr_OutputSampleRateOutOfRange = OSStatus(fourCC("!osr")),
};

enum : AudioConverterPropertyID {
    // uint32_t, one of the complexity values below.
    kAudioConverterSampleRateConverterComplexity = fourCC("srca"),
    // uint32_t, 0 (minimum) … 127 (maximum).
    kAudioConverterSampleRateConverterQuality = fourCC("srcq"),
};

enum : uint32_t {
    kAudioConverterSampleRateConverterComplexity_Linear = fourCC("line"),
    kAudioConverterSampleRateConverterComplexity_Normal = fourCC("norm"),
    kAudioConverterSampleRateConverterComplexity_Mastering = fourCC("bats"),

    kAudioConverterQuality_Max = 0x7F,
    kAudioConverterQuality_High = 0x60,
    kAudioConverterQuality_Medium = 0x40,
    kAudioConverterQuality_Low = 0x20,
    kAudioConverterQuality_Min = 0,
};

// Creates a converter from one linear-PCM description to another: signed
// little-endian integers of 8, 16, 24 or 32 bits or 32-bit floats, packed,
// interleaved or one buffer per channel, any two rates, the same channel
// count on both sides. Anything else is kAudioConverterErr_FormatNotSupported.
OSStatus AudioConverterNew(const AudioStreamBasicDescription *inSourceFormat,
                           const AudioStreamBasicDescription *inDestinationFormat,
                           AudioConverterRef *outAudioConverter);

// Accepts the rate converter's complexity and quality. Every setting runs the
// resampler at its very-high-quality recipe: the callers all ask for the
// highest, and nothing is gained by offering less.
OSStatus AudioConverterSetProperty(AudioConverterRef inAudioConverter, AudioConverterPropertyID inPropertyID,
                                   uint32_t inPropertyDataSize, const void *inPropertyData);

// Makes up to *ioOutputDataPacketSize frames (fewer when the output buffers
// hold fewer) into outOutputData, pulling input through the callback as often
// as needed. On return the count and every output buffer's mDataByteSize say
// what was made. When the callback says it has no more input now, the fill
// returns what it has made; when it has made nothing yet it asks once more,
// and a second 0 in a row ends the input: the frames the resampler still holds
// come out in this and the following fills, after which a fill makes 0
// frames. Input arriving after that starts a fresh stream, as after a reset.
OSStatus AudioConverterFillComplexBuffer(AudioConverterRef inAudioConverter,
                                         AudioConverterComplexInputDataProc inInputDataProc,
                                         void *inInputDataProcUserData, uint32_t *ioOutputDataPacketSize,
                                         AudioBufferList *outOutputData,
                                         AudioStreamPacketDescription *outPacketDescription);

// Drops the buffered input and the resampler's state: the next fill starts a
// fresh stream.
OSStatus AudioConverterReset(AudioConverterRef inAudioConverter);

// Releases the converter.
OSStatus AudioConverterDispose(AudioConverterRef inAudioConverter);

struct AudioConverterDisposer {
    void operator()(AudioConverterRef converter) const noexcept { AudioConverterDispose(converter); }
};
// Owns a converter and disposes of it.
using AudioConverterPtr = std::unique_ptr<AudioConverter, AudioConverterDisposer>;

using AudioBufferListPtr = std::unique_ptr<AudioBufferList, FreeDeleter>;
// A zero-filled buffer list with room for `buffers` buffers, as formats with
// one buffer per channel need. Throws the allocation-failure exception when
// memory runs out.
AudioBufferListPtr allocateAudioBufferList(uint32_t buffers);
