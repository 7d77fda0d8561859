// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioFileTypes.h"
#include "audio/AudioTypes.h"

#include <cstdint>

// What a file created through the audio file service is to hold: the
// container, the data format as a stream description (rate, channels, format
// identifier with its flags and width; for Apple Lossless the source depth
// in the flags), the order of the channels handed to it and the encoder's
// settings. The caller hands it packed little-endian signed-integer PCM at
// the file's rate and channel count and at `clientBitsPerChannel`; rate and
// channel conversion happen before, in the operation's conversion stage.
struct AudioFileWriteOptions {
    uint32_t fileType = 0;
    AudioStreamBasicDescription format{};
    // The labels of the client's channels come from this tag; Unknown
    // leaves the container's own default for the channel count.
    uint32_t channelLayoutTag = kAudioChannelLayoutTag_Unknown;
    uint32_t clientBitsPerChannel = 16;

    BitRateControlMode bitRateMode = BitRateControlMode::LongTermAverage;
    uint32_t bitRate = 0;      // bits per second; 0 leaves the encoder's default
    uint32_t vbrQuality = 64;  // 0 (lowest) … 127, for BitRateControlMode::Variable
    uint32_t codecQuality = 0; // 0 … 127: the encoder's effort
    // MPEG-4 outputs are rewritten with their index in front once complete.
    bool indexInFront = true;
};
