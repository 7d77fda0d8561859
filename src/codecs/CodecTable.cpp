// SPDX-License-Identifier: GPL-3.0-or-later
// The registry's table: one row per codec. A codec is added by its folder and
// its row here (CONTRIBUTING.md).
#include "codecs/ape/MonkeysAudioCodec.h"
#include "codecs/audiofile/AudioFileCodec.h"
#include "codecs/dsd/DSDCodec.h"
#include "codecs/ffmpeg/FFmpegCodec.h"
#include "codecs/flac/FLACCodec.h"
#include "codecs/modules/TrackerModuleCodec.h"
#include "codecs/mp3/MP3Codec.h"
#include "codecs/musepack/MusepackCodec.h"
#include "codecs/opus/OggOpusCodec.h"
#include "codecs/sd2/SoundDesignerIICodec.h"
#include "codecs/speex/OggSpeexCodec.h"
#include "codecs/tta/TrueAudioCodec.h"
#include "codecs/vorbis/OggVorbisCodec.h"
#include "codecs/wavpack/WavPackCodec.h"
#include "conversion/CodecRegistry.h"

// In the order decoder selection tries them; the codec with the default
// selection (the audio file service) stays last.
std::span<const CodecDescriptor *const> CodecRegistry::codecs()
{
    static const CodecDescriptor *const table[] = {
        &kFLACCodec,      &kFFmpegCodec,        &kMonkeysAudioCodec, &kMusepackCodec,        &kWavPackCodec,
        &kTrueAudioCodec, &kTrackerModuleCodec, &kDSDCodec,          &kOggVorbisCodec,       &kOggFLACCodec,
        &kOggSpeexCodec,  &kOggOpusCodec,       &kMP3Codec,          &kSoundDesignerIICodec, &kAudioFileCodec,
    };
    return table;
}
