// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class EncoderSettings;

// Parsing the values of command-line format options ("flac:level=8,rate=48000")
// and the descriptions that several codecs share. Each setter stores one
// value and returns an error text, empty on success, in the form the
// command line reports.
namespace FormatOptionValues {

// An integer within [minimum, maximum].
bool parseInteger(const QString &text, long long minimum, long long maximum, long long *value);
// "invalid value 'x' for 'option' (expected …)".
QString invalid(const QString &option, const QString &value, const char *expected);
// "yes" or "no".
bool parseYesNo(const QString &text, bool *value);

// rate=same|Hz
QString setSampleRate(EncoderSettings &settings, const QString &value);
// channels=same|stereo|mono
QString setChannels(EncoderSettings &settings, const QString &value);
// channels=same|stereo|joint|mono (MP3)
QString setChannelsOrJointStereo(EncoderSettings &settings, const QString &value);
// bits=same|8|16|24
QString setBitDepth(EncoderSettings &settings, const QString &value);

// "%0.0f kbps CBR", "%0.0f kbps ABR" with the bitrate in kbit/s, "VBR Quality
// %ld", or "*Unknown Settings*": the encodings of codecs with a quality-based VBR
// mode and bitrates in bit/s (Vorbis, Speex).
QString bitrateOrQualityDescription(const EncoderSettings &settings);

} // namespace FormatOptionValues
