// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/opus/OggOpusRowModel.h"

#include "conversion/CommonOptionMenus.h"
#include "conversion/EncoderSettings.h"
#include "platform/Format.h"
#include "platform/Localization.h"

#include <algorithm>

namespace {

// Builds the menus of the Opus options row and keeps them in step with the encoder settings. Data
// runs both ways: the repair step selects menu items from the settings and replaces values the row
// cannot offer, while the change handlers put the user's choice back into the settings. The slider
// position and its label are derived from the stored bitrate, so they must be refreshed after it
// changes.
OptionMenu opusBitrateModes()
{
    return {{"Constant Bitrate", EncoderSettings::ConstantBitrate},
            {"Variable Bitrate", EncoderSettings::VariableBitrate},
            {"Constrained Variable Bitrate", EncoderSettings::ConstrainedVariableBitrate}};
}

OptionMenu opusComplexities()
{
    return {{"0 (Fastest)", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"4", 4},         {"5", 5},
            {"6", 6},           {"7", 7}, {"8", 8}, {"9", 9}, {"10 (Best)", 10}};
}

// Samples at 48 kHz.
OptionMenu opusFrameSizes()
{
    return {{"2.5 ms", 120}, {"5 ms", 240}, {"10 ms", 480}, {"20 ms", 960}, {"40 ms", 1920}, {"60 ms", 2880}};
}

} // namespace

OggOpusRowModel::OggOpusRowModel(std::shared_ptr<EncoderSettings> settings)
    : EncoderRowModel(std::move(settings)), _bitrateMode(opusBitrateModes()), _complexity(opusComplexities()),
      _channels(CommonOptionMenus::channelsMenu()), _frameSize(opusFrameSizes())
{
}

void OggOpusRowModel::applyRepairRules()
{
    EncoderSettings &s = settings();
    switch (s.bitrateMethod()) {
    case EncoderSettings::ConstantBitrate:
    case EncoderSettings::ConstrainedVariableBitrate:
        _bitrateMode.selectItemWithTag(s.bitrateMethod());
        break;
    default:
        // The record keeps its method; the menu shows variable bitrate.
        _bitrateMode.selectItemWithTag(EncoderSettings::VariableBitrate);
        break;
    }
    // An out-of-range bitrate is replaced, not moved to the nearest limit: 300000 becomes 160000,
    // while 6000 and 256000 themselves stay. This comes before showBitrate, which reads the
    // setting.
    if (s.bitrate() < kBitrateSliderMinimum || s.bitrate() > kBitrateSliderMaximum)
        s.setBitrate(160000);
    showBitrate();
    // The value the menu returns is written back, with 10 as the fallback, so that the setting and
    // the visible item agree. Frame size and channels follow the same pattern.
    s.setQuality(_complexity.selectItemWithTagElse(s.quality(), 10));
    s.setFramesPerPacket(uint32_t(_frameSize.selectItemWithTagElse(s.framesPerPacket(), 960)));
    s.setChannelMode(EncoderSettings::ChannelMode(
        _channels.selectItemWithTagElse(s.channelMode(), EncoderSettings::SameChannelsAsSource)));
}

void OggOpusRowModel::showBitrate()
{
    int64_t bitrate = settings().bitrate();
    // Only the slider position is clamped; the label below uses the stored bitrate, so 160000
    // reads as 160 kbps.
    _bitrateSliderValue = int(std::clamp<int64_t>(bitrate, kBitrateSliderMinimum, kBitrateSliderMaximum));
    _bitrateLabel = formatString(localizedString("Bitrate: %0.0f kbps Per Channel"), {float(bitrate) * 0.001});
}

void OggOpusRowModel::bitrateModeChanged(int64_t tag)
{
    storeChoice(_bitrateMode, tag, &EncoderSettings::setBitrateMethod);
}

void OggOpusRowModel::bitrateSliderChanged(int value)
{
    settings().setBitrate(value);
    showBitrate();
    storeMemory();
}

void OggOpusRowModel::complexityChanged(int64_t tag)
{
    // Complexity is kept in the quality setting, the same one applyRepairRules reads back.
    storeChoice(_complexity, tag, &EncoderSettings::setQuality);
}

void OggOpusRowModel::channelsChanged(int64_t tag)
{
    storeChoice(_channels, tag, &EncoderSettings::setChannelMode);
}

void OggOpusRowModel::frameSizePopupChanged(int64_t tag)
{
    // The tag is a length in 48 kHz samples, so 20 ms is stored as 960.
    storeChoice(_frameSize, tag, &EncoderSettings::setFramesPerPacket);
}
