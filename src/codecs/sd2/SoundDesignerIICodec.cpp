// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/sd2/SoundDesignerIICodec.h"

#include "codecs/audiofile/AudioFileFormats.h"
#include "codecs/audiofile/AudioFileRowModel.h"
#include "codecs/sd2/LibsndfileEncodeOperation.h"
#include "conversion/FormatOptionValues.h"

namespace {

using ES = EncoderSettings;
using Field = ES::Field;

// Describes Sound Designer II output as one constant descriptor. The tables hold the format choice
// and the command line options, and small functions supply the defaults and the displayed name.
// Encoding goes to the libsndfile operation, while the row model, the encoding description and the
// duplicate check are shared with the audio-file codec.
constexpr Field kRemembered[] = {Field::FormatFlags,   Field::Quality,    Field::VbrQuality,  Field::Bitrate,
                                 Field::BitrateMethod, Field::SampleRate, Field::ChannelMode, Field::BitDepth};
constexpr CodecDescriptor::FormatChoice kChoices[] = {{"Sound Designer II", 12, 16, ES::kFileTypeSoundDesignerII,
                                                       ES::kFormatLinearPCM, ES::kFileTypeSoundDesignerII, "sd2",
                                                       kRemembered}};

// The widths offered leave out 32, which the encode operation would store as 24 anyway.
constexpr CodecDescriptor::CommandLineOption kOptions[] = {
    {"bits", "same|8|16|24", "stored bits per sample", &FormatOptionValues::setBitDepth},
    {"rate", "same|Hz", "output sample rate", &FormatOptionValues::setSampleRate},
    {"channels", "same|stereo|mono", "output channels", &FormatOptionValues::setChannels},
};

void setDefaults(ES &s)
{
    s.setExtension("sd2");
    s.setFileType(ES::kFileTypeSoundDesignerII);
    s.setFormatID(ES::kFormatLinearPCM);
    // These match the flags the encode operation writes into the file: packed, signed, big-endian
    // integers.
    s.setFormatFlags(ES::kFormatFlagIsSignedInteger | ES::kFormatFlagIsPacked | ES::kFormatFlagIsBigEndian);
    // 0 means the source's width; the encode operation then stores 8 or 16 bits unchanged and any
    // other width as 24.
    s.setBitDepth(0);
}

constexpr CodecDescriptor::CommandLineFormat kCommandLine[] = {
    {"sd2", {}, "Sound Designer II (libsndfile)", kOptions, &setDefaults}};

QString outputFormatDescription(const ES &s)
{
    // Records may hold libsndfile's own code for the container.
    if (s.fileType() == ES::kLibsndfileSoundDesignerII)
        return "Sound Designer II";
    return AudioFileFormats::containerName(s.fileType(), s.formatID());
}

} // namespace

// Designated initialisers must follow the order in which CodecDescriptor declares its fields, and
// a field left out keeps its default. The extern declaration in the header gives this constant
// external linkage, which a namespace-scope const would otherwise lack.
const CodecDescriptor kSoundDesignerIICodec{
    .id = CodecId::SoundDesignerII,
    .name = "Sound Designer II",
    .lossless = true,
    .encodeOperationName = "LibsndfileEncodeOperation",
    .createEncodeOperation = &CodecDescriptor::makeEncodeOperation<LibsndfileEncodeOperation>,
    .memoryKey = "previousCoreAudioSettings",
    .formatChoices = kChoices,
    .formatChoiceTag = &AudioFileFormats::formatChoiceTag,
    .createRowModel = &CodecDescriptor::makeRowModel<AudioFileRowModel>,
    .outputFormatDescription = &outputFormatDescription,
    .encodingDescription = &AudioFileFormats::encodingDescription,
    .isDuplicate = &AudioFileFormats::isSameFormat,
    .commandLineFormats = kCommandLine,
};
