// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/FormatOptionValues.h"

#include "conversion/EncoderSettings.h"
#include "platform/Format.h"

#include <QMap>

namespace FormatOptionValues {

namespace {

// Turns the text of one command-line format option into a field of the settings record, and words
// the short description of a bitrate or quality. Each setter checks the value before it touches
// the record, so a refused value leaves the record as it was and comes back as the text built by
// `invalid`. The two public channel setters share this function and its table, and differ only in
// whether "joint" is accepted.
QString setChannelMode(EncoderSettings &settings, const QString &value, bool joint)
{
    static const QMap<QString, EncoderSettings::ChannelMode> modes = {{"same", EncoderSettings::SameChannelsAsSource},
                                                                      {"stereo", EncoderSettings::Stereo},
                                                                      {"joint", EncoderSettings::JointStereo},
                                                                      {"mono", EncoderSettings::Mono}};
    // The table knows "joint" for both callers, so it has to be refused separately when `joint` is
    // false.
    if (!modes.contains(value) || (value == "joint" && !joint))
        return invalid("channels", value, joint ? "same, stereo, joint or mono" : "same, stereo or mono");
    settings.setChannelMode(modes.value(value));
    return {};
}

} // namespace

// Both bounds are inclusive. `*value` is written only on success; empty text, trailing characters
// and numbers too large for the type all fail through `ok`.
bool parseInteger(const QString &text, long long minimum, long long maximum, long long *value)
{
    bool ok = false;
    long long v = text.toLongLong(&ok);
    if (!ok || v < minimum || v > maximum)
        return false;
    *value = v;
    return true;
}

QString invalid(const QString &option, const QString &value, const char *expected)
{
    // One `arg` call fills the three markers in a single pass, so a typed value that itself
    // contains "%2" is shown unchanged.
    return QString("invalid value '%1' for '%2' (expected %3)").arg(value, option, expected);
}

bool parseYesNo(const QString &text, bool *value)
{
    if (text != "yes" && text != "no")
        return false;
    *value = text == "yes";
    return true;
}

QString setSampleRate(EncoderSettings &settings, const QString &value)
{
    long long rate = 0;
    // "same" is stored as 0, which cannot clash with a typed rate because those start at 1000.
    if (value == "same")
        settings.setSampleRate(0);
    else if (parseInteger(value, 1000, 768000, &rate))
        settings.setSampleRate(rate);
    else
        return invalid("rate", value, "same or a rate in Hz");
    return {};
}

QString setChannels(EncoderSettings &settings, const QString &value)
{
    return setChannelMode(settings, value, false);
}

QString setChannelsOrJointStereo(EncoderSettings &settings, const QString &value)
{
    return setChannelMode(settings, value, true);
}

QString setBitDepth(EncoderSettings &settings, const QString &value)
{
    long long bits = 0;
    // The range and the multiple of 8 together leave 8, 16 and 24; 20 is refused because 20 % 8 is
    // 4.
    if (value == "same")
        settings.setBitDepth(0);
    else if (parseInteger(value, 8, 24, &bits) && bits % 8 == 0)
        settings.setBitDepth(uint32_t(bits));
    else
        return invalid("bits", value, "same, 8, 16 or 24");
    return {};
}

QString bitrateOrQualityDescription(const EncoderSettings &settings)
{
    // A bitrate of 128000 gives 128, shown as "128 kbps CBR" for a constant bitrate.
    const double kbit = double(settings.bitrate()) / 1000.0;
    switch (settings.bitrateMethod()) {
    case EncoderSettings::ConstantBitrate:
        return formatString("%0.0f kbps CBR", {kbit});
    case EncoderSettings::AverageBitrate:
        return formatString("%0.0f kbps ABR", {kbit});
    case EncoderSettings::VariableBitrate:
        return formatString("VBR Quality %ld", {settings.vbrQuality()});
    default:
        return "*Unknown Settings*";
    }
}

} // namespace FormatOptionValues
