// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/ape/MonkeysAudioCodec.h"

#include "codecs/ape/MonkeysAudioDecoder.h"
#include "codecs/ape/MonkeysAudioRowModel.h"
#include "conversion/MetadataUpdateOperation.h"
#include "metadata/TagLibMetadataReader.h"
#include "platform/Format.h"

namespace {

using ES = EncoderSettings;
using Field = ES::Field;

constexpr const char *kExtensions[] = {"ape"};
constexpr CodecDescriptor::MetadataReaderRow kReaders[] = {
    {kExtensions, &TagLibMetadataReader::metadataFromMonkeysAudioFile}};
constexpr Field kRemembered[] = {Field::MacCompressionLevel, Field::BitDepth, Field::SampleRate};
constexpr CodecDescriptor::FormatChoice kChoices[] = {{"Monkeys Audio", 15, 10, 0, 0, 0, "ape", kRemembered}};

QString encodingDescription(const ES &s)
{
    QString level = "?";
    switch (s.macCompressionLevel()) {
    case 1000:
        level = "Fast";
        break;
    case 2000:
        level = "Normal";
        break;
    case 3000:
        level = "High";
        break;
    case 4000:
        level = "Extra High";
        break;
    case 5000:
        level = "Insane";
        break;
    }
    return formatString("Compression Level %@", {level});
}

bool isDuplicate(const ES &s, const ES &other)
{
    return s.sameFields(other, {Field::MacCompressionLevel, Field::SampleRate, Field::BitDepth});
}

} // namespace

const CodecDescriptor kMonkeysAudioCodec{
    .id = CodecId::MonkeysAudio,
    .name = "Monkey's Audio",
    .lossless = true,
    .tagFamily = CodecDescriptor::TagFamily::APE,
    .extensions = kExtensions,
    .selection = CodecDescriptor::DecoderSelection::ByExtension,
    .decoderName = "MonkeysAudioDecoder",
    .createDecoder = &ZNDecoder::create<MonkeysAudioDecoder>,
    .metadataReaders = kReaders,
    .encodeOperationName = "MonkeysAudioEncodeOperation",
    .createMetadataUpdate = &MetadataUpdateOperation::create,
    .memoryKey = "previousMonkeysAudioSettings",
    .formatChoices = kChoices,
    .createRowModel = &CodecDescriptor::makeRowModel<MonkeysAudioRowModel>,
    .outputFormatDescription = [](const ES &) { return QString("Monkeys Audio"); },
    .encodingDescription = &encodingDescription,
    .isDuplicate = &isDuplicate,
};
