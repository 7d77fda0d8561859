// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/audiofile/AudioFileCodec.h"

#include "codecs/audiofile/AudioFileCommandLine.h"
#include "codecs/audiofile/AudioFileDecoder.h"
#include "codecs/audiofile/AudioFileEncodeOperation.h"
#include "codecs/audiofile/AudioFileFormats.h"
#include "codecs/audiofile/AudioFileRowModel.h"
#include "codecs/ffmpeg/FFmpegCodec.h"
#include "conversion/MetadataUpdateOperation.h"
#include "metadata/TagLibMetadataReader.h"

namespace {

using ES = EncoderSettings;
using Field = ES::Field;
using Choice = CodecDescriptor::FormatChoice;

// Lists the extensions this codec claims by name. It does not limit what the decoder opens, since
// the descriptor selects it as the default for extensions no other codec claims.
constexpr const char *kExtensions[] = {"aif", "aiff", "aifc", "wav",  "wave", "m4a", "m4b", "m4r",
                                       "mp4", "mp2",  "aac",  "aacp", "sd2",  "3ga", "3gp", "3gpp",
                                       "3gs", "3g2",  "caf",  "snd",  "au",   "amr", "sdir"};
// Only these two MPEG-4 extensions go to the TagLib reader; m4b, m4r and the 3GP family match no
// row of kReaders, so their metadata comes from the service.
constexpr const char *kMPEG4[] = {"mp4", "m4a"};
constexpr const char *kADTS[] = {"aac"};
// aifc is left out, so an AIFC file named that way does not reach the TagLib AIFF reader.
constexpr const char *kAIFF[] = {"aiff", "aif"};
constexpr const char *kWAVE[] = {"wave", "wav"};
// The others are read through the audio file service itself.
constexpr CodecDescriptor::MetadataReaderRow kReaders[] = {
    {kMPEG4, &TagLibMetadataReader::metadataFromMP4File},
    {kADTS, &ffmpegMetadataFromFile},
    {kAIFF, &TagLibMetadataReader::metadataFromAIFFFile},
    {kWAVE, &TagLibMetadataReader::metadataFromWAVEFile},
};

// One list shared by every row of kChoices, so a field added here applies to all the formats at
// once. Format ID and file type are absent because each row sets them itself.
constexpr Field kRemembered[] = {Field::FormatFlags,   Field::Quality,    Field::VbrQuality,  Field::Bitrate,
                                 Field::BitrateMethod, Field::SampleRate, Field::ChannelMode, Field::BitDepth};

// A row is told apart by format ID and file type together: M4A holds both AAC and Apple Lossless,
// and AAC also appears under 3GP and 3GPP-2. The extension is no key either, as AIFF and AIFC both
// write aif. The numbers are not positions in the array, so use the values, not the row order.
constexpr Choice kChoices[] = {
    {"AAC", 1, 3, 0, ES::kFormatAAC, ES::kFileTypeM4A, "m4a", kRemembered},
    {"Apple Lossless", 4, 6, 0, ES::kFormatAppleLossless, ES::kFileTypeM4A, "m4a", kRemembered},
    {"Core Audio Format", 5, 7, 0, ES::kFormatLinearPCM, ES::kFileTypeCAF, "caf", kRemembered},
    {"3GP Audio", 9, 1, ES::kFileType3GP, ES::kFormatAAC, ES::kFileType3GP, "3gp", kRemembered},
    {"3GPP-2 Audio", 10, 2, ES::kFileType3GP2, ES::kFormatAAC, ES::kFileType3GP2, "3g2", kRemembered},
    {"NeXT/Sun", 11, 11, ES::kFileTypeNeXT, ES::kFormatULaw, ES::kFileTypeNeXT, "snd", kRemembered},
    {"AIFF", 2, 4, 0, ES::kFormatLinearPCM, ES::kFileTypeAIFF, "aif", kRemembered, Choice::Endianness::Big},
    {"AIFC", 3, 5, 0, ES::kFormatLinearPCM, ES::kFileTypeAIFC, "aif", kRemembered, Choice::Endianness::Big},
    {"WAV", 8, 18, 0, ES::kFormatLinearPCM, ES::kFileTypeWAVE, "wav", kRemembered, Choice::Endianness::Little},
};

} // namespace

// The header's extern declaration gives this const object external linkage, so that include must
// stay. The formats() call is not declared constexpr, so static initializers in other source files
// must not count on this object being ready.
const CodecDescriptor kAudioFileCodec{
    .id = CodecId::AudioFile,
    .name = "Audio File",
    .lossless = false,
    .tagFamily = CodecDescriptor::TagFamily::Container,
    .extensions = kExtensions,
    .selection = CodecDescriptor::DecoderSelection::Default,
    .decoderName = "AudioFileDecoder",
    .createDecoder = &ZNDecoder::create<AudioFileDecoder>,
    .metadataReaders = kReaders,
    .containersHoldSeveralCodings = true,
    .encodeOperationName = "AudioFileEncodeOperation",
    .createEncodeOperation = &CodecDescriptor::makeEncodeOperation<AudioFileEncodeOperation>,
    .createMetadataUpdate = &MetadataUpdateOperation::create,
    .memoryKey = "previousCoreAudioSettings",
    .formatChoices = kChoices,
    .formatChoiceTag = &AudioFileFormats::formatChoiceTag,
    .createRowModel = &CodecDescriptor::makeRowModel<AudioFileRowModel>,
    .outputFormatDescription = [](const ES &s) { return AudioFileFormats::containerName(s.fileType(), s.formatID()); },
    .encodingDescription = &AudioFileFormats::encodingDescription,
    .isDuplicate = &AudioFileFormats::isSameFormat,
    .commandLineFormats = AudioFileCommandLine::formats(),
};
