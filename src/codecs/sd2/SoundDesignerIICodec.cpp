// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/sd2/SoundDesignerIICodec.h"

#include "codecs/audiofile/AudioFileFormats.h"
#include "conversion/EncoderRowModel.h"

namespace {

using ES = EncoderSettings;
using Field = ES::Field;

constexpr Field kRemembered[] = {Field::FormatFlags,   Field::Quality,    Field::VbrQuality,  Field::Bitrate,
                                 Field::BitrateMethod, Field::SampleRate, Field::ChannelMode, Field::BitDepth};
constexpr CodecDescriptor::FormatChoice kChoices[] = {{"Sound Designer II", 12, 16, ES::kFileTypeSoundDesignerII,
                                                       ES::kFormatLinearPCM, ES::kFileTypeSoundDesignerII, "sd2",
                                                       kRemembered}};

QString outputFormatDescription(const ES &s)
{
    // Records may hold libsndfile's own code for the container.
    if (s.fileType() == ES::kLibsndfileSoundDesignerII)
        return "Sound Designer II";
    return AudioFileFormats::containerName(s.fileType(), s.formatID());
}

} // namespace

const CodecDescriptor kSoundDesignerIICodec{
    .id = CodecId::SoundDesignerII,
    .name = "Sound Designer II",
    .lossless = true,
    .encodeOperationName = "LibsndfileEncodeOperation",
    .memoryKey = "previousCoreAudioSettings",
    .formatChoices = kChoices,
    .formatChoiceTag = &AudioFileFormats::formatChoiceTag,
    .createRowModel = &CodecDescriptor::makeRowModel<EncoderRowModel>,
    .outputFormatDescription = &outputFormatDescription,
    .encodingDescription = &AudioFileFormats::encodingDescription,
    .isDuplicate = &AudioFileFormats::isSameFormat,
};
