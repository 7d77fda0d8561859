// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/speex/OggSpeexCodec.h"

#include "codecs/speex/OggSpeexDecoder.h"
#include "codecs/speex/OggSpeexEncodeOperation.h"
#include "codecs/speex/OggSpeexRowModel.h"
#include "conversion/FormatOptionValues.h"
#include "conversion/MetadataUpdateOperation.h"
#include "metadata/XiphMetadataReader.h"

#include <algorithm>

namespace {

using ES = EncoderSettings;
using Field = ES::Field;
using namespace FormatOptionValues;

// Describes Ogg Speex for decoding, encoding and tag handling, and turns command line values into
// encoder settings. Each option has a setter that checks its text first and stores afterwards, so
// a refused value leaves the record as it was. A setter returns an empty string on success and
// otherwise the message built for the bad value. The descriptor at the end ties the setters,
// tables and defaults to the decoder and the encode operation.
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

// Two records are duplicates when all the fields listed here agree, so a new setting that should
// tell records apart has to be added to this list.
bool isDuplicate(const ES &s, const ES &other)
{
    return s.sameFields(other, {Field::BitrateMethod, Field::RateValue, Field::SampleRate, Field::Quality,
                                Field::FramesPerPacket, Field::SpeexAdaptiveGainControl, Field::SpeexDenoise,
                                Field::SpeexDiscontinuousTransmission, Field::SpeexVoiceActivityDetection});
}

// Choosing a quality also switches the record to variable bitrate. The cbr and abr options set the
// method as well, so whichever of the three setters runs last decides it.
QString setQuality(ES &s, const QString &v)
{
    long long quality = 0;
    if (!parseInteger(v, 0, 10, &quality))
        return invalid("quality", v, "0 to 10");
    s.setBitrateMethod(ES::VariableBitrate);
    s.setVbrQuality(quality);
    return {};
}

// The option is in kbit/s, the record in bit/s; the bitrates are the options
// row's, 4 to 44 kbit/s in steps of 4.
QString setBitrate(ES &s, const QString &v, const char *option, ES::BitrateMethod method)
{
    long long rate = 0;
    // 30 lies within the range but leaves a remainder of 2, so it is refused; 28 passes and is
    // stored as 28000.
    if (!parseInteger(v, 4, 44, &rate) || rate % 4 != 0)
        return invalid(option, v, "a bitrate in kbit/s: 4, 8, 12 … 44");
    s.setBitrateMethod(method);
    s.setBitrate(rate * 1000);
    return {};
}

QString setComplexity(ES &s, const QString &v)
{
    long long complexity = 0;
    if (!parseInteger(v, 1, 10, &complexity))
        return invalid("complexity", v, "1 to 10");
    // The record's Quality field holds the encoder complexity for this codec; the audio quality
    // has its own field, VbrQuality.
    s.setQuality(complexity);
    return {};
}

// The rates of the options row; each picks its band.
QString setRate(ES &s, const QString &v)
{
    static constexpr int kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
    // Tested before the number is parsed because it is a word. It is stored as 0, yet a typed 0 is
    // refused by the range below.
    if (v == "same") {
        s.setSampleRate(0);
        return {};
    }
    long long rate = 0;
    // The range alone is not enough: 12000 lies inside it but is not in the list, so it is
    // refused.
    if (!parseInteger(v, 8000, 48000, &rate) ||
        std::find(std::begin(kRates), std::end(kRates), rate) == std::end(kRates))
        return invalid("rate", v, "same, 8000, 11025, 16000, 22050, 32000, 44100 or 48000");
    s.setSampleRate(rate);
    return {};
}

QString setFramesPerPacket(ES &s, const QString &v)
{
    long long frames = 0;
    if (!parseInteger(v, 1, 10, &frames))
        return invalid("frames", v, "1 to 10");
    // The value is between 1 and 10 by now, so the narrowing loses nothing.
    s.setFramesPerPacket(uint32_t(frames));
    return {};
}

// The member pointer names the setter to call, which lets the four yes/no options share one
// parser. `option` serves just for the error message.
QString setFlag(ES &s, const QString &v, const char *option, void (ES::*store)(bool))
{
    bool on = false;
    if (!parseYesNo(v, &on))
        return invalid(option, v, "yes or no");
    (s.*store)(on);
    return {};
}

// The lambdas capture nothing, so they convert to plain function pointers and can stand beside the
// named setters. They add what the common signature cannot carry: the option's name, and the
// bitrate method or the member to set. The defaults quoted for quality, complexity and frames
// repeat the values in setDefaults and must change with them.
constexpr CodecDescriptor::CommandLineOption kOptions[] = {
    {"quality", "0-10", "variable bitrate by quality (default 8)", &setQuality},
    {"cbr", "kbit/s", "constant bitrate, 4 to 44 in steps of 4",
     [](ES &s, const QString &v) { return setBitrate(s, v, "cbr", ES::ConstantBitrate); }},
    {"abr", "kbit/s", "average bitrate, 4 to 44 in steps of 4",
     [](ES &s, const QString &v) { return setBitrate(s, v, "abr", ES::AverageBitrate); }},
    {"complexity", "1-10", "encoder complexity (default 3)", &setComplexity},
    {"rate", "same|Hz", "coding rate: up to 12.5 kHz narrowband, to 25 kHz wideband, above ultra-wideband", &setRate},
    {"frames", "1-10", "Speex frames per Ogg packet (default 1)", &setFramesPerPacket},
    {"channels", "same|stereo|mono", "output channels (more than two are mixed to stereo)", &setChannels},
    {"denoise", "yes|no", "noise suppression (default no)",
     [](ES &s, const QString &v) { return setFlag(s, v, "denoise", &ES::setSpeexDenoise); }},
    {"agc", "yes|no", "automatic gain control (default no)",
     [](ES &s, const QString &v) { return setFlag(s, v, "agc", &ES::setSpeexAdaptiveGainControl); }},
    {"vad", "yes|no", "voice activity detection (default no)",
     [](ES &s, const QString &v) { return setFlag(s, v, "vad", &ES::setSpeexVoiceActivityDetection); }},
    {"dtx", "yes|no", "discontinuous transmission, with vad (default no)",
     [](ES &s, const QString &v) { return setFlag(s, v, "dtx", &ES::setSpeexDiscontinuousTransmission); }},
};

void setDefaults(ES &s)
{
    s.setExtension("spx");
    s.setBitrateMethod(ES::VariableBitrate);
    s.setVbrQuality(8);
    // A bitrate is filled in although the method is variable; 32 kbit/s obeys the rule of
    // setBitrate, being a multiple of 4 between 4 and 44.
    s.setBitrate(32000);
    // This is the complexity, not the audio quality set above.
    s.setQuality(3);
    s.setFramesPerPacket(1);
}

constexpr const char *kAliases[] = {"spx"};
constexpr CodecDescriptor::CommandLineFormat kCommandLine[] = {
    {"speex", kAliases, "Ogg Speex", kOptions, &setDefaults}};

} // namespace

// The fields must stay in the order in which CodecDescriptor declares them. The output description
// ignores the settings because there is one container, and the limit of two channels goes with the
// channels option, which mixes anything wider to stereo.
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
    .createEncodeOperation = &CodecDescriptor::makeEncodeOperation<OggSpeexEncodeOperation>,
    .createMetadataUpdate = &MetadataUpdateOperation::create,
    .memoryKey = "previousSpeexSettings",
    .formatChoices = kChoices,
    .createRowModel = &CodecDescriptor::makeRowModel<OggSpeexRowModel>,
    .outputFormatDescription = [](const ES &) { return QString("Ogg Speex"); },
    .encodingDescription = &FormatOptionValues::bitrateOrQualityDescription,
    .isDuplicate = &isDuplicate,
    .commandLineFormats = kCommandLine,
    .maximumChannels = 2, // Speex codes mono, or stereo as intensity stereo
};
