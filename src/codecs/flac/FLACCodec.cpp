// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/flac/FLACCodec.h"

#include "codecs/flac/FLACDecoder.h"
#include "codecs/flac/FLACEncodeOperation.h"
#include "codecs/flac/FLACFormatOptions.h"
#include "codecs/flac/FLACRowModel.h"
#include "codecs/flac/OggFLACDecoder.h"
#include "codecs/flac/OggFLACEncodeOperation.h"
#include "conversion/MetadataUpdateOperation.h"
#include "metadata/XiphMetadataReader.h"

namespace {

using ES = EncoderSettings;

// Describes two codecs as constant data, native FLAC and FLAC in Ogg. Each descriptor gathers the
// tables above it with its own decoder, encode operation and metadata reader. The option handling,
// row model and settings key are shared, so a change to those affects both formats.
constexpr const char *kFLACExtensions[] = {"flac"};
constexpr CodecDescriptor::MetadataReaderRow kFLACReaders[] = {
    {kFLACExtensions, &XiphMetadataReader::metadataFromFLACFile}};
constexpr CodecDescriptor::FormatChoice kFLACChoices[] = {
    {"FLAC", 6, 8, 0, 0, 0, "flac", FLACFormatOptions::remembered}};

// Starting values for the "flac" command-line format. Level 5 is libFLAC's own default on its
// scale of 0 to 8.
void setFLACDefaults(ES &s)
{
    s.setExtension("flac");
    s.setFlacCompressionLevel(5);
}

// The empty braces stand where the Ogg row below names its aliases: this format has none.
constexpr CodecDescriptor::CommandLineFormat kFLACCommandLine[] = {
    {"flac", {}, "FLAC", FLACFormatOptions::commandLineOptions, &setFLACDefaults}};

// Both extensions are recognised on input, while new files are given "oga".
constexpr const char *kOggFLACExtensions[] = {"oga", "oggflac"};
constexpr CodecDescriptor::MetadataReaderRow kOggFLACReaders[] = {
    {kOggFLACExtensions, &XiphMetadataReader::metadataFromOggFLACFile}};
// The "oga" here and the one in setOggFLACDefaults() must agree, or the two ways of choosing the
// format would name files differently.
constexpr CodecDescriptor::FormatChoice kOggFLACChoices[] = {
    {"Ogg FLAC", 13, 12, 0, 0, 0, "oga", FLACFormatOptions::remembered}};

// Same compression level as native FLAC; only the extension differs, because the container does
// not change how the audio is coded.
void setOggFLACDefaults(ES &s)
{
    s.setExtension("oga");
    s.setFlacCompressionLevel(5);
}

// Lets the format be asked for by its extension as well as by "oggflac".
constexpr const char *kOggFLACAliases[] = {"oga"};
constexpr CodecDescriptor::CommandLineFormat kOggFLACCommandLine[] = {
    {"oggflac", kOggFLACAliases, "FLAC in Ogg (.oga)", FLACFormatOptions::commandLineOptions, &setOggFLACDefaults}};

} // namespace

// An extension of "flac" is enough to choose this decoder. The settings key is the same as in
// kOggFLACCodec, so both refer to one set of remembered settings.
const CodecDescriptor kFLACCodec{
    .id = CodecId::FLAC,
    .name = "FLAC",
    .lossless = true,
    .tagFamily = CodecDescriptor::TagFamily::Xiph,
    .extensions = kFLACExtensions,
    .selection = CodecDescriptor::DecoderSelection::ByExtension,
    .decoderName = "FLACDecoder",
    .createDecoder = &ZNDecoder::create<FLACDecoder>,
    .metadataReaders = kFLACReaders,
    .encodeOperationName = "FLACEncodeOperation",
    .createEncodeOperation = &CodecDescriptor::makeEncodeOperation<FLACEncodeOperation>,
    .createMetadataUpdate = &MetadataUpdateOperation::create,
    .memoryKey = "previousFLACSettings",
    .formatChoices = kFLACChoices,
    .createRowModel = &CodecDescriptor::makeRowModel<FLACRowModel>,
    .outputFormatDescription = [](const ES &) { return QString("FLAC"); },
    .encodingDescription = &FLACFormatOptions::encodingDescription,
    .isDuplicate = &FLACFormatOptions::isDuplicate,
    .commandLineFormats = kFLACCommandLine,
    .maximumChannels = 8, // the frame header's channel assignment
};

// An .oga file can equally hold Vorbis or another codec, so the extension cannot decide. Selection
// goes by the stream type found in the Ogg data, and kOggStreamTypeFLAC is the one that leads
// here.
const CodecDescriptor kOggFLACCodec{
    .id = CodecId::OggFLAC,
    .name = "Ogg FLAC",
    .lossless = true,
    .tagFamily = CodecDescriptor::TagFamily::Xiph,
    .extensions = kOggFLACExtensions,
    .selection = CodecDescriptor::DecoderSelection::ByOggProbe,
    .oggStreamType = kOggStreamTypeFLAC,
    .decoderName = "OggFLACDecoder",
    .createDecoder = &ZNDecoder::create<OggFLACDecoder>,
    .metadataReaders = kOggFLACReaders,
    .encodeOperationName = "OggFLACEncodeOperation",
    .createEncodeOperation = &CodecDescriptor::makeEncodeOperation<OggFLACEncodeOperation>,
    .createMetadataUpdate = &MetadataUpdateOperation::create,
    .memoryKey = "previousFLACSettings",
    .formatChoices = kOggFLACChoices,
    .createRowModel = &CodecDescriptor::makeRowModel<FLACRowModel>,
    .outputFormatDescription = [](const ES &) { return QString("Ogg FLAC"); },
    .encodingDescription = &FLACFormatOptions::encodingDescription,
    .isDuplicate = &FLACFormatOptions::isDuplicate,
    .commandLineFormats = kOggFLACCommandLine,
    .maximumChannels = 8, // the frame header's channel assignment
};
