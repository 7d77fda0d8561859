// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/mp3/MP3Codec.h"

#include "codecs/mp3/MP3EncodeOperation.h"
#include "codecs/mp3/MP3RowModel.h"
#include "conversion/FormatOptionValues.h"
#include "conversion/MetadataUpdateOperation.h"
#include "metadata/MPEGMetadataReader.h"
#include "platform/Format.h"

namespace {

using ES = EncoderSettings;
using Field = ES::Field;
using namespace FormatOptionValues;

// Describes MP3 as an output format: which encoder, row model and tag reader serve it, how its
// settings are worded and compared, and which command-line options fill them in. A command-line
// run starts from setDefaults, and each option's setter then changes the shared EncoderSettings or
// returns an error text. Quality values use the same 10 − level scale here, in the row model's
// menus and in MP3EncodeOperation, so a change of scale must be made in all three.
constexpr const char *kExtensions[] = {"mp3"};
constexpr CodecDescriptor::MetadataReaderRow kReaders[] = {{kExtensions, &MPEGMetadataReader::metadataFromMP3File}};

constexpr Field kRemembered[] = {Field::SampleRate,  Field::BitrateMethod, Field::Bitrate,
                                 Field::ChannelMode, Field::Quality,       Field::VbrQuality};
constexpr CodecDescriptor::FormatChoice kChoices[] = {{"MP3", 7, 9, 0, 0, 0, "mp3", kRemembered}};

// The bitrate is in kbit/s already.
QString encodingDescription(const ES &s)
{
    if (s.bitrateMethod() == ES::AverageBitrate)
        return formatString("%0.2f kbps ABR", {double(s.bitrate())});
    if (s.bitrateMethod() == ES::VariableBitrate)
        return formatString("VBR Quality %ld", {s.vbrQuality()});
    // Constant bitrate is the fallback for every other method, as it is in
    // MP3EncodeOperation::configureEncoder.
    return formatString("%0.2f kbps CBR", {double(s.bitrate())});
}

bool isDuplicate(const ES &s, const ES &other)
{
    return s.sameFields(
        other, {Field::SampleRate, Field::BitrateMethod, Field::ChannelMode, Field::Quality, Field::RateValue});
}

// LAME's V-level and q are stored as 10 − level.
QString setVBR(ES &s, const QString &v)
{
    // Nothing is stored until the text has parsed, so a refused value leaves the settings as they
    // were. Level 0 is stored as 10 and level 9 as 1; an empty string returned means success.
    long long level = 0;
    if (!parseInteger(v, 0, 9, &level))
        return invalid("vbr", v, "0 to 9");
    s.setBitrateMethod(ES::VariableBitrate);
    s.setVbrQuality(10 - level);
    return {};
}

// Serves both cbr and abr, with `option` used just to name the culprit in the error text. This
// setter and setVBR each set the bitrate method, so whichever runs last decides it.
QString setBitrate(ES &s, const QString &v, const char *option, ES::BitrateMethod method)
{
    long long rate = 0;
    if (!parseInteger(v, 8, 320, &rate))
        return invalid(option, v, "a bitrate in kbit/s, 8 to 320");
    s.setBitrateMethod(method);
    s.setBitrate(rate);
    return {};
}

// Independent of the bitrate method: q 2 is stored as 8 whether the file is VBR, ABR or CBR.
QString setQuality(ES &s, const QString &v)
{
    long long q = 0;
    if (!parseInteger(v, 0, 9, &q))
        return invalid("quality", v, "0 to 9");
    s.setQuality(10 - q);
    return {};
}

constexpr CodecDescriptor::CommandLineOption kOptions[] = {
    {"vbr", "0-9", "variable bitrate at LAME's quality level (0 best; default 2)", &setVBR},
    {"cbr", "kbit/s", "constant bitrate",
     [](ES &s, const QString &v) { return setBitrate(s, v, "cbr", ES::ConstantBitrate); }},
    {"abr", "kbit/s", "average bitrate",
     [](ES &s, const QString &v) { return setBitrate(s, v, "abr", ES::AverageBitrate); }},
    {"quality", "0-9", "algorithm quality (LAME -q; 0 best, default 2)", &setQuality},
    {"rate", "same|Hz", "output sample rate", &setSampleRate},
    {"channels", "same|stereo|joint|mono", "output channels", &setChannelsOrJointStereo},
};

// Both stored 8s mean LAME level 2 (10 − 8), the default that the help texts of vbr and quality
// promise, so change them together. The 192 kbit/s is not read while the method stays variable.
void setDefaults(ES &s)
{
    s.setExtension("mp3");
    s.setBitrateMethod(ES::VariableBitrate);
    s.setVbrQuality(8);
    s.setBitrate(192);
    s.setQuality(8);
}

constexpr CodecDescriptor::CommandLineFormat kCommandLine[] = {{"mp3", {}, "MP3 (LAME)", kOptions, &setDefaults}};

} // namespace

const CodecDescriptor kMP3Codec{
    .id = CodecId::MP3,
    .name = "MP3",
    .lossless = false,
    .tagFamily = CodecDescriptor::TagFamily::ID3v2,
    .extensions = kExtensions,
    .selection = CodecDescriptor::DecoderSelection::None,
    .metadataReaders = kReaders,
    .encodeOperationName = "MP3EncodeOperation",
    .createEncodeOperation = &CodecDescriptor::makeEncodeOperation<MP3EncodeOperation>,
    .createMetadataUpdate = &MetadataUpdateOperation::create,
    .memoryKey = "previousMP3Settings",
    .formatChoices = kChoices,
    .createRowModel = &CodecDescriptor::makeRowModel<MP3RowModel>,
    .outputFormatDescription = [](const ES &) { return QString("MP3"); },
    .encodingDescription = &encodingDescription,
    .isDuplicate = &isDuplicate,
    .bitrateUnit = CodecDescriptor::BitrateUnit::KilobitsPerSecond,
    .commandLineFormats = kCommandLine,
    .maximumChannels = 2, // LAME codes mono or stereo
};
