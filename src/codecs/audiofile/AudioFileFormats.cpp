// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/audiofile/AudioFileFormats.h"

#include "platform/Format.h"

namespace AudioFileFormats {

namespace {

using ES = EncoderSettings;
using Field = ES::Field;

// What a record compares after container and format, by format.
std::initializer_list<Field> fieldsForFormat(uint32_t formatID)
{
    // The lists must be static: an initializer_list only points at its elements, and those of a
    // local one would be gone once the function returns.
    static constexpr std::initializer_list<Field> aac = {Field::SampleRate, Field::BitrateMethod, Field::ChannelMode,
                                                         Field::Quality, Field::RateValue};
    static constexpr std::initializer_list<Field> lossless = {Field::SampleRate, Field::BitDepth, Field::ChannelMode,
                                                              Field::Quality, Field::Extension};
    static constexpr std::initializer_list<Field> linearPCM = {Field::SampleRate,  Field::BitDepth, Field::FormatFlags,
                                                               Field::ChannelMode, Field::Quality,  Field::Extension};
    static constexpr std::initializer_list<Field> ima = {Field::SampleRate, Field::ChannelMode, Field::Quality,
                                                         Field::Extension};
    // Compares the rate value where most of the other lists compare the sample rate, so a
    // differing sample rate alone does not separate two such records.
    static constexpr std::initializer_list<Field> qualcomm = {Field::RateValue, Field::ChannelMode, Field::Quality,
                                                              Field::Extension};
    static constexpr std::initializer_list<Field> ilbc = {Field::SampleRate, Field::Bitrate, Field::Quality,
                                                          Field::Extension};
    static constexpr std::initializer_list<Field> amr = {Field::SampleRate, Field::FramesPerPacket, Field::RateValue};
    switch (formatID) {
    case ES::kFormatAAC:
    case ES::kFormatHEAAC:
    case ES::kFormatAACLowDelay:
    case ES::kFormatHEAACv2:
        return aac;
    case ES::kFormatAppleLossless:
    // The two companded formats share the lossless list, so their bit depth is compared as well.
    case ES::kFormatALaw:
    case ES::kFormatULaw:
        return lossless;
    case ES::kFormatLinearPCM:
        return linearPCM;
    case ES::kFormatIMA4:
        return ima;
    case ES::kFormatQUALCOMM:
        return qualcomm;
    case ES::kFormatILBC:
        return ilbc;
    case ES::kFormatAMR:
        return amr;
    // A format without a list adds no fields to the comparison of container and format.
    default:
        return {};
    }
}

// A depth or rate of 0 means none is set, and that part is left out. 44100 Hz with 16 bits gives
// "LPCM - 44.1kHz 16 bit LE" when the big-endian flag is clear.
QString linearPCMDescription(const EncoderSettings &s)
{
    const QString endian = (s.formatFlags() & ES::kFormatFlagIsBigEndian) ? "BE" : "LE";
    const double kHz = double(s.sampleRate()) / 1000.0;
    // Both values missing must be tested first, or the next test would print a rate of 0.0kHz.
    if (s.bitDepth() == 0 && s.sampleRate() == 0)
        return "LPCM";
    // The byte order is shown only beside a depth, so 96000 Hz without one gives "LPCM - 96.0kHz".
    if (s.bitDepth() == 0)
        return formatString("LPCM - %.1fkHz", {kHz});
    if (s.sampleRate() == 0)
        return formatString("LPCM - %u bit %@", {s.bitDepth(), endian});
    return formatString("LPCM - %.1fkHz %u bit %@", {kHz, s.bitDepth(), endian});
}

} // namespace

// MPEG-4 containers are named after their codec, the others after the container itself. In MPEG-4
// whatever is not Apple Lossless is called AAC; an unknown container gives an empty text.
QString containerName(uint32_t fileType, uint32_t formatID)
{
    switch (fileType) {
    case ES::kFileTypeM4A:
    case ES::kFileTypeMPEG4:
        return formatID == ES::kFormatAppleLossless ? "Apple Lossless" : "AAC";
    case ES::kFileTypeAIFF:
        return "AIFF";
    case ES::kFileTypeAIFC:
        return "AIFC";
    case ES::kFileTypeWAVE:
        return "WAV";
    case ES::kFileTypeCAF:
        return "Core Audio Format";
    case ES::kFileType3GP:
        return "3GP";
    case ES::kFileType3GP2:
        return "3GP2";
    case ES::kFileTypeNeXT:
        return "NeXt/SUN";
    case ES::kFileTypeSoundDesignerII:
        return "Sound Designer II";
    default:
        return "";
    }
}

// Written to stand beside containerName, so it leaves out what that name already says.
QString encodingDescription(const EncoderSettings &s)
{
    const double kbit = double(s.bitrate()) / 1000.0;
    switch (s.formatID()) {
    case ES::kFormatAAC:
        // containerName already says "AAC" for these two, so the bit rate is enough: 256000 gives
        // "256.00 kbps". In other containers the codec has to be named, giving "AAC 256.00 kbps".
        if (s.fileType() == ES::kFileTypeM4A || s.fileType() == ES::kFileTypeMPEG4)
            return formatString("%0.2f kbps", {kbit});
        return formatString("AAC %0.2f kbps", {kbit});
    case ES::kFormatHEAAC:
        return "MPEG-4 High Efficiency AAC";
    case ES::kFormatHEAACv2:
        return "MPEG-4 High Efficiency AAC Version 2";
    case ES::kFormatAACLowDelay:
        return "MPEG-4 AAC Low Delay";
    case ES::kFormatAACEnhancedLowDelay:
        return "MPEG-4 AAC Enhanced Low Delay";
    case ES::kFormatAACEnhancedLowDelaySBR:
        return "MPEG-4 AAC Enhanced Low Delay SBR";
    case ES::kFormatAppleLossless:
        // The name of CAF does not tell the codec, so it is given here. In MPEG-4 containerName
        // already says "Apple Lossless", and the short "m4a" is used instead.
        return s.fileType() == ES::kFileTypeCAF ? "Apple Lossless" : "m4a";
    case ES::kFormatALaw:
        return "A-Law 2:1";
    case ES::kFormatULaw:
        return QString::fromUtf8("\u03bc-Law 2:1");
    case ES::kFormatIMA4:
        return "IMA 4:1";
    case ES::kFormatILBC:
        return "iLBC";
    case ES::kFormatAMR:
        return "AMR Narrowband";
    case ES::kFormatQUALCOMM:
        return QString::fromUtf8("Qualcomm PureVoice\u2122");
    case ES::kFormatLinearPCM:
        return linearPCMDescription(s);
    default:
        return "";
    }
}

// The container alone decides the tag, except in MPEG-4: a CAF file is 5 with AAC and with Apple
// Lossless alike, while an M4A file is 1 or 4. The result 0 stands for no matching choice.
int formatChoiceTag(const EncoderSettings &s)
{
    switch (s.fileType()) {
    case ES::kFileType3GP2:
        return 10;
    case ES::kFileType3GP:
        return 9;
    case ES::kFileTypeAIFC:
        return 3;
    case ES::kFileTypeAIFF:
        return 2;
    case ES::kFileTypeNeXT:
        return 11;
    case ES::kFileTypeSoundDesignerII:
        return 12;
    case ES::kFileTypeWAVE:
        return 8;
    case ES::kFileTypeCAF:
        return 5;
    case ES::kFileTypeM4A:
    case ES::kFileTypeMPEG4:
        switch (s.formatID()) {
        case ES::kFormatAAC:
        case ES::kFormatHEAAC:
        case ES::kFormatAACLowDelay:
        case ES::kFormatHEAACv2:
        case ES::kFormatAACEnhancedLowDelay:
        case ES::kFormatAACEnhancedLowDelaySBR:
            return 1;
        case ES::kFormatAppleLossless:
            return 4;
        // Another codec in MPEG-4 gives the same 0 as an unknown container, so callers cannot tell
        // the two apart.
        default:
            return 0;
        }
    default:
        return 0;
    }
}

// Two records are the same when container, format and the fields that matter for that format
// agree. Two AAC records in M4A that differ only in bit depth or extension therefore count as
// equal, while two linear PCM records that differ in depth do not.
bool isSameFormat(const EncoderSettings &settings, const EncoderSettings &other)
{
    // The format is compared first, and the second test runs only if it matches. The field list
    // picked by this record's format is then the right one for the other record too.
    return settings.sameFields(other, {Field::FileType, Field::FormatID}) &&
           settings.sameFields(other, fieldsForFormat(settings.formatID()));
}

} // namespace AudioFileFormats
