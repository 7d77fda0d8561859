// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/opus/OggOpusCodec.h"

#include "codecs/audiofile/AudioFileFormats.h"
#include "codecs/opus/OggOpusDecoder.h"
#include "codecs/opus/OggOpusRowModel.h"
#include "conversion/MetadataUpdateOperation.h"
#include "metadata/XiphMetadataReader.h"
#include "platform/Format.h"

namespace {

using ES = EncoderSettings;
using Field = ES::Field;

constexpr const char *kExtensions[] = {"opus"};
constexpr CodecDescriptor::MetadataReaderRow kReaders[] = {{kExtensions, &XiphMetadataReader::metadataFromOpusFile}};
constexpr Field kRemembered[] = {Field::BitrateMethod, Field::Bitrate, Field::Quality, Field::ChannelMode,
                                 Field::FramesPerPacket};
constexpr CodecDescriptor::FormatChoice kChoices[] = {{"Opus", 18, 15, 0, 0, 0, "opus", kRemembered}};

QString encodingDescription(const ES &s)
{
    const double kbit = double(s.bitrate()) / 1000.0;
    switch (s.bitrateMethod()) {
    case ES::ConstantBitrate:
        return formatString("%0.0f kbps CBR", {kbit});
    case ES::VariableBitrate:
        return formatString("%0.0f kbps VBR", {kbit});
    case ES::ConstrainedVariableBitrate:
        return formatString("%0.0f kbps VBR Constrained", {kbit});
    default:
        return "*Unknown Settings*";
    }
}

// Opus records also compare the container fields, as the audio-file formats do.
bool isDuplicate(const ES &s, const ES &other)
{
    return s.sameFields(
               other, {Field::BitrateMethod, Field::Bitrate, Field::SampleRate, Field::Quality, Field::ChannelMode}) &&
           AudioFileFormats::isSameFormat(s, other);
}

} // namespace

const CodecDescriptor kOggOpusCodec{
    .id = CodecId::OggOpus,
    .name = "Ogg Opus",
    .lossless = false,
    .tagFamily = CodecDescriptor::TagFamily::Xiph,
    .extensions = kExtensions,
    .selection = CodecDescriptor::DecoderSelection::ByOggProbe,
    .oggStreamType = kOggStreamTypeOpus,
    .decoderName = "OggOpusDecoder",
    .createDecoder = &ZNDecoder::create<OggOpusDecoder>,
    .metadataReaders = kReaders,
    .encodeOperationName = "OggOpusEncodeOperation",
    .createMetadataUpdate = &MetadataUpdateOperation::create,
    .memoryKey = "previousOpusSettings",
    .formatChoices = kChoices,
    .createRowModel = &CodecDescriptor::makeRowModel<OggOpusRowModel>,
    .outputFormatDescription = [](const ES &) { return QString("Opus"); },
    .encodingDescription = &encodingDescription,
    .isDuplicate = &isDuplicate,
};
