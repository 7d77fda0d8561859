// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/opus/OggOpusCodec.h"

#include "codecs/audiofile/AudioFileFormats.h"
#include "codecs/opus/OggOpusDecoder.h"
#include "codecs/opus/OggOpusEncodeOperation.h"
#include "codecs/opus/OggOpusRowModel.h"
#include "conversion/FormatOptionValues.h"
#include "conversion/MetadataUpdateOperation.h"
#include "metadata/XiphMetadataReader.h"
#include "platform/Format.h"

#include <array>
#include <utility>

namespace {

using ES = EncoderSettings;
using Field = ES::Field;
using namespace FormatOptionValues;

// Describes Ogg Opus to the rest of the program through one descriptor, kOggOpusCodec, which names
// the decoder, encoder, metadata reader and settings row. The functions before it supply its
// callbacks: descriptions of a settings record, the duplicate test, and the command line's
// defaults and option setters. A setter checks the text it is given and changes the record only
// when the value is valid; otherwise it returns the message built by invalid(). The record holds
// bit/s and 48 kHz samples, so the setters convert from the units a user types.
constexpr const char *kExtensions[] = {"opus"};
constexpr CodecDescriptor::MetadataReaderRow kReaders[] = {{kExtensions, &XiphMetadataReader::metadataFromOpusFile}};
constexpr Field kRemembered[] = {Field::BitrateMethod, Field::Bitrate, Field::Quality, Field::ChannelMode,
                                 Field::FramesPerPacket};
constexpr CodecDescriptor::FormatChoice kChoices[] = {{"Opus", 18, 15, 0, 0, 0, "opus", kRemembered}};

QString encodingDescription(const ES &s)
{
    // A record of 128000 bit/s in variable mode reads "128 kbps VBR".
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
    // Both tests must agree: the listed encoder fields here, and the container fields in
    // isSameFormat().
    return s.sameFields(
               other, {Field::BitrateMethod, Field::Bitrate, Field::SampleRate, Field::Quality, Field::ChannelMode}) &&
           AudioFileFormats::isSameFormat(s, other);
}

// The option is in kbit/s for the whole stream, the record in bit/s; the
// range is the options row's.
QString setBitrate(ES &s, const QString &v)
{
    long long rate = 0;
    // The row model's limits are in bit/s and are divided down to the option's unit. The message
    // spells the range out as text, so it has to be changed along with those constants.
    if (!parseInteger(v, OggOpusRowModel::kBitrateSliderMinimum / 1000, OggOpusRowModel::kBitrateSliderMaximum / 1000,
                      &rate))
        return invalid("bitrate", v, "a bitrate in kbit/s, 6 to 256");
    // An option of 96 is stored as 96000.
    s.setBitrate(rate * 1000);
    return {};
}

QString setMode(ES &s, const QString &v)
{
    static constexpr std::pair<const char *, ES::BitrateMethod> kModes[] = {
        {"vbr", ES::VariableBitrate}, {"cvbr", ES::ConstrainedVariableBitrate}, {"cbr", ES::ConstantBitrate}};
    // The comparison is exact and case-sensitive, so "VBR" is refused.
    for (const auto &[name, method] : kModes)
        if (v == QLatin1String(name)) {
            s.setBitrateMethod(method);
            return {};
        }
    return invalid("mode", v, "vbr, cvbr or cbr");
}

// Opus complexity travels in the record's quality field, which the encode operation later passes
// to OPUS_SET_COMPLEXITY.
QString setComplexity(ES &s, const QString &v)
{
    long long complexity = 0;
    if (!parseInteger(v, 0, 10, &complexity))
        return invalid("complexity", v, "0 to 10");
    s.setQuality(complexity);
    return {};
}

// Milliseconds on the command line, samples at 48 kHz in the record.
QString setFrameSize(ES &s, const QString &v)
{
    // Each size is the duration times 48 samples per millisecond: 2.5 ms gives 120 and 20 ms gives
    // 960. The value is matched as text, so "20.0" is not accepted.
    static constexpr std::pair<const char *, uint32_t> kSizes[] = {{"2.5", 120}, {"5", 240},   {"10", 480},
                                                                   {"20", 960},  {"40", 1920}, {"60", 2880}};
    for (const auto &[milliseconds, samples] : kSizes)
        if (v == QLatin1String(milliseconds)) {
            s.setFramesPerPacket(samples);
            return {};
        }
    return invalid("framesize", v, "2.5, 5, 10, 20, 40 or 60 (ms)");
}

// The help texts quote the defaults that setDefaults() stores, so the two must be changed
// together.
constexpr CodecDescriptor::CommandLineOption kOptions[] = {
    {"bitrate", "kbit/s", "target bitrate of the stream, 6 to 256 (default 128)", &setBitrate},
    {"mode", "vbr|cvbr|cbr", "variable, constrained variable or constant bitrate (default vbr)", &setMode},
    {"complexity", "0-10", "encoder complexity (10 best and slowest; default 10)", &setComplexity},
    {"framesize", "2.5|5|10|20|40|60", "frame length in ms (default 20; below 10 the low-delay mode)", &setFrameSize},
    {"channels", "same|stereo|mono", "output channels", &setChannels},
};

// Starting record for the command line: 128 kbit/s variable bitrate, complexity 10 and 960
// samples, which is 20 ms at 48 kHz.
void setDefaults(ES &s)
{
    s.setExtension("opus");
    s.setBitrateMethod(ES::VariableBitrate);
    s.setBitrate(128000);
    s.setQuality(10);
    s.setFramesPerPacket(960);
}

constexpr CodecDescriptor::CommandLineFormat kCommandLine[] = {{"opus", {}, "Ogg Opus", kOptions, &setDefaults}};

} // namespace

// The decoder is selected by probing the Ogg stream type, and the name strings match the classes
// that the factories create. The channel limit of 255 is also the most that the one-byte channel
// count of the identification header can hold.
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
    .createEncodeOperation = &CodecDescriptor::makeEncodeOperation<OggOpusEncodeOperation>,
    .createMetadataUpdate = &MetadataUpdateOperation::create,
    .memoryKey = "previousOpusSettings",
    .formatChoices = kChoices,
    .createRowModel = &CodecDescriptor::makeRowModel<OggOpusRowModel>,
    .outputFormatDescription = [](const ES &) { return QString("Opus"); },
    .encodingDescription = &encodingDescription,
    .isDuplicate = &isDuplicate,
    .commandLineFormats = kCommandLine,
    .maximumChannels = 255, // mapping family 255
};
