// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/flac/FLACFormatOptions.h"

#include "platform/Format.h"

namespace FLACFormatOptions {

using ES = EncoderSettings;
using namespace FormatOptionValues;

// Levels above 8 mean uncompressed; "uncompressed" stores 9.
QString setLevel(ES &s, const QString &v)
{
    // The parser's range ends at 8, so a typed "9" is refused and uncompressed is reachable only
    // by its word. An empty result means the value was accepted; a refused one leaves the settings
    // unchanged.
    long long level = 0;
    if (v == "uncompressed")
        s.setFlacCompressionLevel(9);
    else if (parseInteger(v, 0, 8, &level))
        s.setFlacCompressionLevel(uint32_t(level));
    else
        return invalid("level", v, "0 to 8 or uncompressed");
    return {};
}

QString setVerify(ES &s, const QString &v)
{
    bool verify = false;
    if (!parseYesNo(v, &verify))
        return invalid("verify", v, "yes or no");
    s.setFlacVerifyEncoding(verify);
    return {};
}

QString encodingDescription(const ES &s)
{
    if (s.flacCompressionLevel() <= 8)
        return formatString("Compression Level %u", {s.flacCompressionLevel()});
    return "Uncompressed";
}

// Verification is left out of the comparison because it does not change the output bytes: two
// settings differing only there count as duplicates.
bool isDuplicate(const ES &s, const ES &other)
{
    return s.sameFields(
        other, {Field::FlacCompressionLevel, Field::Extension, Field::SampleRate, Field::BitDepth, Field::ChannelMode});
}

} // namespace FLACFormatOptions
