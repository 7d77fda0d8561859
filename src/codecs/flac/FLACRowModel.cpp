// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/flac/FLACRowModel.h"

#include "conversion/CommonOptionMenus.h"
#include "conversion/EncoderSettings.h"

namespace {

// libFLAC's presets; any level above 8 writes verbatim (uncompressed) frames.
OptionMenu flacCompressionLevels()
{
    // Each tag is the level stored in the settings, so the tags must stay in step with the values
    // the encoder tests.
    return {
        {"0 (Fastest)", 0},
        {"1", 1},
        {"2", 2},
        {"3", 3},
        {"4", 4},
        {"5 (Default)", 5},
        {"6", 6},
        {"7", 7},
        {"8 (Smallest)", 8},
        {"Uncompressed", 9},
    };
}

OptionMenu flacExtensions()
{
    // The extension is chosen and stored by title; the tags only number the items.
    return {{"flac", 0}, {"oga", 1}, {"ogg", 2}};
}

} // namespace

FLACRowModel::FLACRowModel(std::shared_ptr<EncoderSettings> settings)
    : EncoderRowModel(std::move(settings)), _compressionLevel(flacCompressionLevels()),
      _sampleRate(CommonOptionMenus::sampleRateMenu(true)), _bitDepth(CommonOptionMenus::bitDepthMenu()),
      _extension(flacExtensions()), _channels(CommonOptionMenus::channelsMenu())
{
}

// Brings the menus and the settings into agreement. A stored compression level with no menu item
// falls back to 5, and an unknown channel mode to the source's channels; the result is written
// back to the settings.
void FLACRowModel::applyRepairRules()
{
    EncoderSettings &s = settings();
    s.setFlacCompressionLevel(uint32_t(_compressionLevel.selectItemWithTagElse(s.flacCompressionLevel(), 5)));
    _verifyEncoding = s.flacVerifyEncoding();
    repairSampleRateAndBitDepth(_sampleRate, _bitDepth);
    s.setChannelMode(EncoderSettings::ChannelMode(
        _channels.selectItemWithTagElse(s.channelMode(), EncoderSettings::SameChannelsAsSource)));

    bool nativeFLAC = s.encoderType() == CodecId::FLAC;
    for (int i = 0; i < _extension.items().size(); ++i) {
        bool isFLAC = _extension.items()[i].title.toLower() == QLatin1String("flac");
        // Hides an item when exactly one of the two conditions holds. For Ogg FLAC, "flac" is
        // hidden while "oga" and "ogg" stay; for native FLAC it is the reverse.
        _extension.setItemHidden(i, nativeFLAC != isFLAC);
    }
    _extension.selectItemWithTitle(s.extension());
}

void FLACRowModel::compressionLevelChanged(int64_t tag)
{
    storeChoice(_compressionLevel, tag, &EncoderSettings::setFlacCompressionLevel);
}

void FLACRowModel::verifyEncodingChanged(bool checked)
{
    settings().setFlacVerifyEncoding(checked);
    // The row keeps its own copy for verifyEncodingChecked(), so both have to change together.
    _verifyEncoding = checked;
    storeMemory();
}

void FLACRowModel::extensionChanged(const QString &title)
{
    settings().setExtension(title.toLower());
    _extension.selectItemWithTitle(title);
    notifyChanged();
}

void FLACRowModel::sampleRateChanged(int64_t tag)
{
    storeChoice(_sampleRate, tag, &EncoderSettings::setSampleRate);
}

void FLACRowModel::bitDepthChanged(int64_t tag)
{
    storeBitDepth(_bitDepth, tag);
}

void FLACRowModel::channelsChanged(int64_t tag)
{
    // The tag is cast straight to the enum, so the channel menu's tags must equal the ChannelMode
    // values.
    settings().setChannelMode(EncoderSettings::ChannelMode(tag));
    configureMenuItems();
}
