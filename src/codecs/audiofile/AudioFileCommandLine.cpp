// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/audiofile/AudioFileCommandLine.h"

#include "conversion/FormatOptionValues.h"

#include <QMap>

namespace AudioFileCommandLine {

namespace {

using ES = EncoderSettings;
using Option = CodecDescriptor::CommandLineOption;
using namespace FormatOptionValues;

// Turns a command-line format name and its options into encoder settings. A row of kFormats pairs
// the name with a preset, which writes the starting state through setAAC or setLinearPCM, and with
// a table of option setters that then change single parts of it. The preset has to run first,
// because it overwrites flags, bit depth and bitrate that options may set. Each setter defined
// here returns an empty string once it has stored a value, or the text from invalid() with the
// settings left unchanged.
constexpr long long kAACBitRates[] = {8,   12,  16,  20,  24,  28,  32,  40,  48,   56,   64,
                                      72,  80,  96,  112, 128, 144, 160, 192, 224,  256,  288,
                                      320, 384, 448, 512, 576, 640, 768, 896, 1024, 1152, 1280};

QString setAACBitrate(ES &s, const QString &v)
{
    long long kbit = 0;
    // The range alone would let 100 through; the table lookup rejects it, since 96 is followed by
    // 112.
    if (!parseInteger(v, 8, 1280, &kbit) ||
        std::find(std::begin(kAACBitRates), std::end(kAACBitRates), kbit) == std::end(kAACBitRates))
        return invalid("bitrate", v,
                       "a bitrate in kbit/s: 8, 12, 16, ... 128, 144, 160, 192, 224, 256, 288, 320, "
                       "384, ... 1280");
    // Setting the method as well undoes an earlier quality option, so the later of the two wins.
    // The rate is stored in bits per second: 256 becomes 256000.
    s.setBitrateMethod(ES::AverageBitrate);
    s.setBitrate(kbit * 1000);
    return {};
}

QString setAACQuality(ES &s, const QString &v)
{
    long long quality = 0;
    if (!parseInteger(v, 0, 127, &quality))
        return invalid("quality", v, "0 to 127");
    // Without this the preset's AverageBitrate would stay in force beside the new quality.
    s.setBitrateMethod(ES::VariableBitrate);
    s.setVbrQuality(quality);
    return {};
}

// Touches only the byte-order bit, and setSampleBits keeps that bit, so the endian and bits
// options give the same flags in either order.
QString setEndian(ES &s, const QString &v)
{
    if (v == "big")
        s.setFormatFlags(s.formatFlags() | ES::kFormatFlagIsBigEndian);
    else if (v == "little")
        s.setFormatFlags(s.formatFlags() & ~ES::kFormatFlagIsBigEndian);
    else
        return invalid("endian", v, "big or little");
    return {};
}

QString setEncoding(ES &s, const QString &v, std::initializer_list<const char *> allowed, const char *expected)
{
    // A name must be in this map before a format may list it in `allowed`: QMap::value returns 0
    // for a missing key, which would be stored as the format ID.
    static const QMap<QString, uint32_t> codes = {{"lpcm", ES::kFormatLinearPCM},
                                                  {"ulaw", ES::kFormatULaw},
                                                  {"alaw", ES::kFormatALaw},
                                                  {"ima", ES::kFormatIMA4},
                                                  {"alac", ES::kFormatAppleLossless}};
    for (const char *name : allowed)
        if (v == QLatin1String(name)) {
            s.setFormatID(codes.value(v));
            return {};
        }
    return invalid("encoding", v, expected);
}

constexpr Option kAACOptions[] = {
    {"bitrate", "kbit/s", "average bitrate (default: the encoder's, 64 per channel)", &setAACBitrate},
    {"quality", "0-127", "variable bitrate by quality instead", &setAACQuality},
    {"rate", "same|Hz", "output sample rate (the nearest AAC rate)", &setSampleRate},
    {"channels", "same|stereo|mono", "output channels", &setChannels},
};

constexpr Option kAppleLosslessOptions[] = {
    {"bits", "same|16|24", "bit depth", &setSampleBits},
    {"rate", "same|Hz", "output sample rate", &setSampleRate},
    {"channels", "same|stereo|mono", "output channels", &setChannels},
};

// Expands to three option rows with no comma after the last, so the table that uses it supplies
// one. setSampleBits does not receive bitsValues and accepts the same values for each format.
#define PCM_OPTIONS(bitsValues)                                                                                        \
    {"bits", bitsValues, "sample width and kind", &setSampleBits},                                                     \
        {"rate", "same|Hz", "output sample rate", &setSampleRate},                                                     \
    {                                                                                                                  \
        "channels", "same|stereo|mono", "output channels", &setChannels                                                \
    }

constexpr Option kWAVEOptions[] = {
    {"encoding", "lpcm|ulaw|alaw|ima", "linear PCM (default), µ-law, A-law or IMA ADPCM",
     [](ES &s, const QString &v) {
         return setEncoding(s, v, {"lpcm", "ulaw", "alaw", "ima"}, "lpcm, ulaw, alaw or ima");
     }},
    PCM_OPTIONS("same|8|16|24|32|float|double"),
};

// With neither an encoding nor an endian row, the preset's big-endian linear PCM stands.
constexpr Option kAIFFOptions[] = {
    PCM_OPTIONS("same|8|16|24|32"),
};

constexpr Option kAIFCOptions[] = {
    {"encoding", "lpcm|ulaw|alaw|ima", "linear PCM (default), µ-law, A-law or IMA 4:1",
     [](ES &s, const QString &v) {
         return setEncoding(s, v, {"lpcm", "ulaw", "alaw", "ima"}, "lpcm, ulaw, alaw or ima");
     }},
    {"endian", "big|little", "byte order of linear PCM (default big)", &setEndian},
    PCM_OPTIONS("same|8|16|24|32|float|double"),
};

constexpr Option kCAFOptions[] = {
    {"encoding", "lpcm|alac|ulaw|alaw", "linear PCM (default), Apple Lossless, µ-law or A-law",
     [](ES &s, const QString &v) {
         return setEncoding(s, v, {"lpcm", "alac", "ulaw", "alaw"}, "lpcm, alac, ulaw or alaw");
     }},
    {"endian", "big|little", "byte order of linear PCM (default little)", &setEndian},
    PCM_OPTIONS("same|8|16|24|32|float|double"),
};

// There is no endian row here: encoding=lpcm changes only the format ID and so keeps the
// big-endian flag from the preset.
constexpr Option kNeXTOptions[] = {
    {"encoding", "ulaw|alaw|lpcm", "µ-law (default), A-law or linear PCM",
     [](ES &s, const QString &v) {
         return setEncoding(s, v, {"ulaw", "alaw", "lpcm"}, "ulaw, alaw or lpcm");
     }},
    PCM_OPTIONS("same|8|16|24|32|float|double"),
};

#undef PCM_OPTIONS

void setAAC(ES &s, uint32_t fileType, const char *extension)
{
    s.setExtension(extension);
    s.setFileType(fileType);
    s.setFormatID(ES::kFormatAAC);
    s.setBitrateMethod(ES::AverageBitrate);
    // Zero leaves the rate to the encoder, which is the default that the bitrate option's help
    // text describes.
    s.setBitrate(0);
    s.setVbrQuality(64);
    s.setQuality(127);
}

// Serves Apple Lossless and µ-law as well as linear PCM, hence the formatID parameter. It replaces
// all format flags, so anything a format needs beyond these must be set after the call.
void setLinearPCM(ES &s, uint32_t fileType, uint32_t formatID, const char *extension, bool bigEndian)
{
    s.setExtension(extension);
    s.setFileType(fileType);
    s.setFormatID(formatID);
    // Zero is also what bits=same stores, so leaving the option out gives the same depth.
    s.setBitDepth(0);
    s.setFormatFlags(ES::kFormatFlagIsSignedInteger | ES::kFormatFlagIsPacked |
                     (bigEndian ? ES::kFormatFlagIsBigEndian : 0));
    s.setQuality(127);
}

constexpr const char *kAACAliases[] = {"m4a"};
constexpr const char *kNeXTAliases[] = {"au"};

// The presets capture nothing, which lets them sit in a constexpr table as plain functions.
constexpr CodecDescriptor::CommandLineFormat kFormats[] = {
    {"aac", kAACAliases, "AAC in MPEG-4 (.m4a), FFmpeg's encoder", kAACOptions,
     [](ES &s) { setAAC(s, ES::kFileTypeM4A, "m4a"); }},
    {"mp4", {}, "AAC in MPEG-4 (.mp4)", kAACOptions, [](ES &s) { setAAC(s, ES::kFileTypeMPEG4, "mp4"); }},
    {"3gp", {}, "AAC in 3GP (.3gp)", kAACOptions, [](ES &s) { setAAC(s, ES::kFileType3GP, "3gp"); }},
    {"3g2", {}, "AAC in 3GPP-2 (.3g2)", kAACOptions, [](ES &s) { setAAC(s, ES::kFileType3GP2, "3g2"); }},
    {"alac",
     {},
     "Apple Lossless in MPEG-4 (.m4a)",
     kAppleLosslessOptions,
     [](ES &s) {
         setLinearPCM(s, ES::kFileTypeM4A, ES::kFormatAppleLossless, "m4a", false);
         // Has to follow setLinearPCM, which has just set the signed and packed flags. Apple
         // Lossless uses the format flags for its source depth, so PCM flags must not remain
         // there.
         s.setFormatFlags(0);
     }},
    {"wav",
     {},
     "WAVE (.wav), libsndfile",
     kWAVEOptions,
     [](ES &s) { setLinearPCM(s, ES::kFileTypeWAVE, ES::kFormatLinearPCM, "wav", false); }},
    {"aiff",
     {},
     "AIFF (.aif), big-endian linear PCM",
     kAIFFOptions,
     [](ES &s) { setLinearPCM(s, ES::kFileTypeAIFF, ES::kFormatLinearPCM, "aif", true); }},
    {"aifc",
     {},
     "AIFF-C (.aifc)",
     kAIFCOptions,
     [](ES &s) { setLinearPCM(s, ES::kFileTypeAIFC, ES::kFormatLinearPCM, "aifc", true); }},
    {"caf",
     {},
     "Core Audio Format (.caf)",
     kCAFOptions,
     [](ES &s) { setLinearPCM(s, ES::kFileTypeCAF, ES::kFormatLinearPCM, "caf", false); }},
    {"snd", kNeXTAliases, "NeXT/Sun (.snd)", kNeXTOptions,
     [](ES &s) { setLinearPCM(s, ES::kFileTypeNeXT, ES::kFormatULaw, "snd", true); }},
};

} // namespace

// The span stays valid for the whole run, as it views a static array. That array is
// constant-initialized, so kAudioFileCodec can call this during its own static initialization.
std::span<const CodecDescriptor::CommandLineFormat> formats()
{
    return kFormats;
}

QString setSampleBits(EncoderSettings &s, const QString &v)
{
    // Only the byte order survives from the old flags. The rest is rebuilt, so signed integer and
    // float are not both set after a change from one kind to the other.
    const uint32_t order = s.formatFlags() & ES::kFormatFlagIsBigEndian;
    const uint32_t integer = order | ES::kFormatFlagIsPacked | ES::kFormatFlagIsSignedInteger;
    const uint32_t floating = order | ES::kFormatFlagIsPacked | ES::kFormatFlagIsFloat;
    long long bits = 0;
    if (v == "same") {
        // Also returns to integer samples, so bits=same after bits=float leaves no float flag
        // behind.
        s.setBitDepth(0);
        s.setFormatFlags(integer);
    } else if (v == "float") {
        s.setBitDepth(32);
        s.setFormatFlags(floating);
    } else if (v == "double") {
        s.setBitDepth(64);
        s.setFormatFlags(floating);
    } else if (parseInteger(v, 8, 32, &bits) && bits % 8 == 0) {
        // Only whole bytes arrive here: 24 is stored as depth 24 with integer flags, while 20 is
        // within the range but leaves a remainder of 4 and is refused. A plain 32 means integers;
        // 32-bit floating point needs the word float.
        s.setBitDepth(uint32_t(bits));
        s.setFormatFlags(integer);
    } else {
        return invalid("bits", v, "same, 8, 16, 24, 32, float or double");
    }
    return {};
}

} // namespace AudioFileCommandLine
