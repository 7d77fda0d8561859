// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/mp3/MP3RowModel.h"

#include "conversion/EncoderSettings.h"
#include "platform/Localization.h"

namespace {

// The rates LAME can write; anything else, 0 included, leaves the rate to LAME.
OptionMenu mp3SampleRates()
{
    // Each tag is the rate in Hz that goes into the settings unchanged.
    return {
        {"Same As Source", 0}, {"8 kHz", 8000},   {"11.025 kHz", 11025}, {"12 kHz", 12000},   {"16 kHz", 16000},
        {"22.05 kHz", 22050},  {"24 kHz", 24000}, {"32 kHz", 32000},     {"44.1 kHz", 44100}, {"48 kHz", 48000},
    };
}

// The MPEG-1 layer III bitrates, in kbit/s.
OptionMenu mp3Bitrates()
{
    // A stored rate missing from this list, such as 100, is replaced by 192 in applyRepairRules.
    return {
        {"32", 32},   {"40", 40},   {"48", 48},   {"56", 56},   {"64", 64},   {"80", 80},   {"96", 96},
        {"112", 112}, {"128", 128}, {"160", 160}, {"192", 192}, {"224", 224}, {"256", 256}, {"320", 320},
    };
}

OptionMenu mp3BitrateModes()
{
    return {{"Constant Bitrate", EncoderSettings::ConstantBitrate},
            {"Average Bitrate", EncoderSettings::AverageBitrate},
            {"Variable Bitrate", EncoderSettings::VariableBitrate}};
}

// LAME's V-levels, tagged 10 − V; the titles give LAME's typical average rate.
OptionMenu mp3VBRQualities()
{
    return {
        {"V0 (~245 kbps)", 10}, {"V1 (~225 kbps)", 9}, {"V2 (~190 kbps)", 8}, {"V3 (~175 kbps)", 7},
        {"V4 (~165 kbps)", 6},  {"V5 (~130 kbps)", 5}, {"V6 (~115 kbps)", 4}, {"V7 (~100 kbps)", 3},
        {"V8 (~85 kbps)", 2},   {"V9 (~65 kbps)", 1},
    };
}

OptionMenu mp3Channels()
{
    // "Automatic" has no case of its own in MP3EncodeOperation::configureEncoder and ends up in
    // its default branch, where LAME chooses the mode.
    return {{"Automatic", EncoderSettings::SameChannelsAsSource},
            {"Stereo", EncoderSettings::Stereo},
            {"Joint Stereo", EncoderSettings::JointStereo},
            {"Mono", EncoderSettings::Mono}};
}

// LAME's algorithm quality q 0 (best, slowest) to 9 (fastest), tagged 10 − q.
OptionMenu mp3Qualities()
{
    return {
        {"0 (Best, Slowest)", 10}, {"1", 9}, {"2 (High)", 8}, {"3", 7}, {"4", 6},
        {"5 (Normal)", 5},         {"6", 4}, {"7 (Fast)", 3}, {"8", 2}, {"9 (Fastest)", 1},
    };
}

} // namespace

// Only fills the menus. They are matched to the settings in applyRepairRules, so until that has
// run the label is empty.
MP3RowModel::MP3RowModel(std::shared_ptr<EncoderSettings> settings)
    : EncoderRowModel(std::move(settings)), _sampleRate(mp3SampleRates()), _bitrate(mp3Bitrates()),
      _bitrateMode(mp3BitrateModes()), _vbrQuality(mp3VBRQualities()), _channels(mp3Channels()),
      _quality(mp3Qualities())
{
}

// Brings settings and menus into agreement: each stored value is looked up in its menu, and one
// the menu lacks gives way to a default that is written back. A sample rate of 96000, for example,
// becomes 0, "Same As Source".
void MP3RowModel::applyRepairRules()
{
    EncoderSettings &s = settings();
    s.setSampleRate(_sampleRate.selectItemWithTagElse(s.sampleRate(), 0));

    // Set for the bitrate menu first; only the variable branch replaces it, so a fall back to
    // constant bitrate keeps the right label.
    _bitrateLabel = localizedString("Bitrate kbps", "UI");
    // Changes the setting along with the menu, so that the two cannot disagree after a fallback.
    auto constantBitrate = [&] {
        s.setBitrateMethod(EncoderSettings::ConstantBitrate);
        _bitrateMode.selectItemWithTag(EncoderSettings::ConstantBitrate);
    };
    switch (s.bitrateMethod()) {
    case EncoderSettings::VariableBitrate:
        if (_bitrateMode.hasVisibleItemWithTag(EncoderSettings::VariableBitrate)) {
            _bitrateMode.selectItemWithTag(EncoderSettings::VariableBitrate);
            _bitrateLabel = localizedString("VBR Quality", "UI");
        } else {
            constantBitrate();
        }
        break;
    case EncoderSettings::AverageBitrate:
        if (_bitrateMode.hasVisibleItemWithTag(EncoderSettings::AverageBitrate))
            _bitrateMode.selectItemWithTag(EncoderSettings::AverageBitrate);
        else
            constantBitrate();
        break;
    default:
        constantBitrate();
        break;
    }
    // Read back from the settings, not from the value switched on, because the fallback above may
    // have changed it.
    bool variable = s.bitrateMethod() == EncoderSettings::VariableBitrate;
    _bitrate.setHidden(variable);
    _vbrQuality.setHidden(!variable);

    // Both value menus are repaired, the hidden one too, so switching mode later finds a valid
    // choice. The fallback 8 stands for V2 here and for q 2 below, and with 192 it matches the
    // command line's defaults.
    s.setVbrQuality(_vbrQuality.selectItemWithTagElse(s.vbrQuality(), 8));
    s.setBitrate(_bitrate.selectItemWithTagElse(s.bitrate(), 192));
    s.setChannelMode(EncoderSettings::ChannelMode(
        _channels.selectItemWithTagElse(s.channelMode(), EncoderSettings::SameChannelsAsSource)));
    s.setQuality(_quality.selectItemWithTagElse(s.quality(), 8));
}

void MP3RowModel::sampleRateChanged(int64_t tag)
{
    storeChoice(_sampleRate, tag, &EncoderSettings::setSampleRate);
}

void MP3RowModel::bitrateChanged(int64_t tag)
{
    storeChoice(_bitrate, tag, &EncoderSettings::setBitrate);
}

void MP3RowModel::bitrateModeChanged(int64_t tag)
{
    // The mode also decides the label and which value menu is visible, so the menus are configured
    // again instead of just storing one choice as the other handlers do.
    settings().setBitrateMethod(EncoderSettings::BitrateMethod(tag));
    configureMenuItems();
}

void MP3RowModel::vbrQualityChanged(int64_t tag)
{
    storeChoice(_vbrQuality, tag, &EncoderSettings::setVbrQuality);
}

void MP3RowModel::channelsChanged(int64_t tag)
{
    storeChoice(_channels, tag, &EncoderSettings::setChannelMode);
}

void MP3RowModel::qualityChanged(int64_t tag)
{
    storeChoice(_quality, tag, &EncoderSettings::setQuality);
}
