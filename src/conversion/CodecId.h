// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// One number per codec Zelvanto knows. For the codecs that write files (0 to
// 9) the number is also the "encoderType" an output format is saved with, so
// those numbers never change; the codecs that only read follow them.
enum class CodecId : int32_t {
    MP3 = 0,
    AudioFile = 1, // the formats of the audio file service: AAC, Apple Lossless, linear PCM, ...
    FLAC = 2,
    OggFLAC = 3,
    OggVorbis = 4,
    SoundDesignerII = 5, // written through libsndfile
    MonkeysAudio = 6,
    TrueAudio = 7,
    OggSpeex = 8,
    OggOpus = 9,
    WavPack = 10,
    Musepack = 11,
    DSD = 12,
    TrackerModule = 13,
    FFmpeg = 14,
};
