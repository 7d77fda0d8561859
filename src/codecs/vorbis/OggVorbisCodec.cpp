// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/vorbis/OggVorbisCodec.h"

#include "codecs/vorbis/OggVorbisDecoder.h"
#include "codecs/vorbis/OggVorbisEncodeOperation.h"
#include "codecs/vorbis/OggVorbisRowModel.h"
#include "conversion/FormatOptionValues.h"
#include "conversion/MetadataUpdateOperation.h"
#include "metadata/XiphMetadataReader.h"

namespace {

using ES = EncoderSettings;
using Field = ES::Field;
using namespace FormatOptionValues;

// Describes Ogg Vorbis to the rest of the program as one constant record built from static tables.
// The tables hold the extensions, the tag reader, the output choice and the command-line options,
// and the record adds the factories for decoder, encoder and options row. The option setters write
// into an EncoderSettings, which the encoder reads later, so their units have to match what it
// expects.
constexpr const char *kExtensions[] = {"ogg"};
// Shares kExtensions with the descriptor below, so an added extension reaches both.
constexpr CodecDescriptor::MetadataReaderRow kReaders[] = {
    {kExtensions, &XiphMetadataReader::metadataFromOggVorbisFile}};
constexpr Field kRemembered[] = {Field::BitrateMethod, Field::Bitrate, Field::VbrQuality};
constexpr CodecDescriptor::FormatChoice kChoices[] = {{"Ogg Vorbis", 14, 14, 0, 0, 0, "ogg", kRemembered}};

// The extension takes part, so two settings that differ just in ogg against oga are not
// duplicates.
bool isDuplicate(const ES &s, const ES &other)
{
    return s.sameFields(other, {Field::BitrateMethod, Field::RateValue, Field::Extension});
}

// Checks the text before it touches the record, so a refused value leaves the settings as they
// were. An empty result means success, otherwise it is the error text. The mode is set along with
// the quality, so the last of quality, cbr and abr to be applied decides the mode.
QString setQuality(ES &s, const QString &v)
{
    long long q = 0;
    if (!parseInteger(v, 0, 10, &q))
        return invalid("quality", v, "0 to 10");
    s.setBitrateMethod(ES::VariableBitrate);
    s.setVbrQuality(q);
    return {};
}

// The option is in kbit/s, the record in bit/s.
QString setBitrate(ES &s, const QString &v, const char *option, ES::BitrateMethod method)
{
    // The bounds are those of the row model's bitrate menu, 32 to 500. An "abr" of 128 is stored
    // as 128000, and the option name serves just the error text.
    long long rate = 0;
    if (!parseInteger(v, 32, 500, &rate))
        return invalid(option, v, "a bitrate in kbit/s, 32 to 500");
    s.setBitrateMethod(method);
    s.setBitrate(rate * 1000);
    return {};
}

// The lambdas capture nothing, so they convert to plain function pointers and the table can stay
// constexpr. They supply the two arguments that setBitrate needs beyond the common setter
// signature.
constexpr CodecDescriptor::CommandLineOption kOptions[] = {
    {"quality", "0-10", "variable bitrate by quality (default 5)", &setQuality},
    {"cbr", "kbit/s", "constant bitrate",
     [](ES &s, const QString &v) { return setBitrate(s, v, "cbr", ES::ConstantBitrate); }},
    {"abr", "kbit/s", "average bitrate",
     [](ES &s, const QString &v) { return setBitrate(s, v, "abr", ES::AverageBitrate); }},
};

// Fills in a bitrate as well as the quality, so a later change of mode finds a value for either.
// The 5 has to agree with the default named in the help text of "quality".
void setDefaults(ES &s)
{
    s.setExtension("ogg");
    s.setBitrateMethod(ES::VariableBitrate);
    s.setVbrQuality(5);
    s.setBitrate(192000);
}

constexpr const char *kAliases[] = {"vorbis"};
constexpr CodecDescriptor::CommandLineFormat kCommandLine[] = {{"ogg", kAliases, "Ogg Vorbis", kOptions, &setDefaults}};

} // namespace

// The designated initialisers must follow the order in which CodecDescriptor declares its members.
const CodecDescriptor kOggVorbisCodec{
    .id = CodecId::OggVorbis,
    .name = "Ogg Vorbis",
    .lossless = false,
    .tagFamily = CodecDescriptor::TagFamily::Xiph,
    .extensions = kExtensions,
    .selection = CodecDescriptor::DecoderSelection::ByOggProbe,
    .oggStreamType = kOggStreamTypeVorbis,
    .decoderName = "OggVorbisDecoder",
    .createDecoder = &ZNDecoder::create<OggVorbisDecoder>,
    .metadataReaders = kReaders,
    .encodeOperationName = "OggVorbisEncodeOperation",
    .createEncodeOperation = &CodecDescriptor::makeEncodeOperation<OggVorbisEncodeOperation>,
    .createMetadataUpdate = &MetadataUpdateOperation::create,
    .memoryKey = "previousVorbisSettings",
    .formatChoices = kChoices,
    .createRowModel = &CodecDescriptor::makeRowModel<OggVorbisRowModel>,
    .outputFormatDescription = [](const ES &) { return QString("Ogg Vorbis"); },
    .encodingDescription = &bitrateOrQualityDescription,
    .isDuplicate = &isDuplicate,
    .commandLineFormats = kCommandLine,
    .maximumChannels = 255, // the identification header's channel count is one byte
};
