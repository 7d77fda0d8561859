// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/CodecDescriptor.h"
#include "conversion/FormatOptionValues.h"

// What FLAC and Ogg FLAC output share: the options remembered on a format
// switch, the encoding's description, the duplicate rule and the
// command-line options.
namespace FLACFormatOptions {

QString encodingDescription(const EncoderSettings &settings);
bool isDuplicate(const EncoderSettings &settings, const EncoderSettings &other);
QString setLevel(EncoderSettings &settings, const QString &value);
QString setVerify(EncoderSettings &settings, const QString &value);

using Field = EncoderSettings::Field;
inline constexpr Field remembered[] = {Field::FlacVerifyEncoding, Field::FlacCompressionLevel, Field::BitDepth,
                                       Field::SampleRate, Field::ChannelMode};

inline constexpr CodecDescriptor::CommandLineOption commandLineOptions[] = {
    {"level", "0-8|uncompressed", "compression level (default 5)", &setLevel},
    {"verify", "yes|no", "verify while encoding (default no)", &setVerify},
    {"bits", "same|8|16|24", "output bits per sample", &FormatOptionValues::setBitDepth},
    {"rate", "same|Hz", "output sample rate", &FormatOptionValues::setSampleRate},
    {"channels", "same|stereo|mono", "output channels", &FormatOptionValues::setChannels},
};

} // namespace FLACFormatOptions
