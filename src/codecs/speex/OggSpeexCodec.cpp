// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/speex/OggSpeexCodec.h"

#include "codecs/speex/OggSpeexDecoder.h"
#include "codecs/speex/OggSpeexRowModel.h"
#include "conversion/FormatOptionValues.h"
#include "conversion/MetadataUpdateOperation.h"
#include "metadata/XiphMetadataReader.h"

namespace {

using ES = EncoderSettings;
using Field = ES::Field;

constexpr const char *kExtensions[] = {"spx"};
constexpr CodecDescriptor::MetadataReaderRow kReaders[] = {
    {kExtensions, &XiphMetadataReader::metadataFromOggSpeexFile}};
constexpr Field kRemembered[] = {Field::BitrateMethod,
                                 Field::Bitrate,
                                 Field::VbrQuality,
                                 Field::Quality,
                                 Field::SampleRate,
                                 Field::FramesPerPacket,
                                 Field::SpeexVoiceActivityDetection,
                                 Field::SpeexDiscontinuousTransmission,
                                 Field::SpeexDenoise,
                                 Field::SpeexAdaptiveGainControl};
constexpr CodecDescriptor::FormatChoice kChoices[] = {{"Ogg Speex", 17, 13, 0, 0, 0, "spx", kRemembered}};

bool isDuplicate(const ES &s, const ES &other)
{
    return s.sameFields(other, {Field::BitrateMethod, Field::RateValue, Field::SampleRate, Field::Quality,
                                Field::FramesPerPacket, Field::SpeexAdaptiveGainControl, Field::SpeexDenoise,
                                Field::SpeexDiscontinuousTransmission, Field::SpeexVoiceActivityDetection});
}

} // namespace

const CodecDescriptor kOggSpeexCodec{
    .id = CodecId::OggSpeex,
    .name = "Ogg Speex",
    .lossless = false,
    .tagFamily = CodecDescriptor::TagFamily::Xiph,
    .extensions = kExtensions,
    .selection = CodecDescriptor::DecoderSelection::ByOggProbe,
    .oggStreamType = kOggStreamTypeSpeex,
    .decoderName = "OggSpeexDecoder",
    .createDecoder = &ZNDecoder::create<OggSpeexDecoder>,
    .metadataReaders = kReaders,
    .encodeOperationName = "OggSpeexEncodeOperation",
    .createMetadataUpdate = &MetadataUpdateOperation::create,
    .memoryKey = "previousSpeexSettings",
    .formatChoices = kChoices,
    .createRowModel = &CodecDescriptor::makeRowModel<OggSpeexRowModel>,
    .outputFormatDescription = [](const ES &) { return QString("Ogg Speex"); },
    .encodingDescription = &FormatOptionValues::bitrateOrQualityDescription,
    .isDuplicate = &isDuplicate,
};
