// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/vorbis/OggVorbisRowModel.h"

#include "conversion/CommonOptionMenus.h"
#include "conversion/EncoderSettings.h"
#include "platform/Localization.h"

namespace {

// Builds the menus of the Ogg Vorbis options row and carries the user's choices into the shared
// settings. The tags of the mode, bitrate and quality menus are the values stored, so a handler
// can pass a tag on as it is. Repair brings the menus into line with the settings, and the
// extension is matched by title.
OptionMenu vorbisBitrateModes()
{
    // The tags are the enum values that bitrateModeChanged casts back.
    return {{"Constant Bitrate", EncoderSettings::ConstantBitrate},
            {"Average Bitrate", EncoderSettings::AverageBitrate},
            {"Variable Bitrate", EncoderSettings::VariableBitrate}};
}

// Bit/s; the titles are kbit/s, as the label says.
OptionMenu vorbisBitrates()
{
    return {
        {"32", 32000},   {"48", 48000},   {"64", 64000},   {"80", 80000},   {"96", 96000},
        {"112", 112000}, {"128", 128000}, {"160", 160000}, {"192", 192000}, {"224", 224000},
        {"256", 256000}, {"320", 320000}, {"500", 500000},
    };
}

// The rates in the titles are rough guides; just the tag is stored, and the encoder divides it by
// ten.
OptionMenu vorbisQualities()
{
    return {
        {"0 (~64 kbps)", 0},  {"1 (~80 kbps)", 1},  {"2 (~96 kbps)", 2},    {"3 (~112 kbps)", 3},
        {"4 (~128 kbps)", 4}, {"5 (~160 kbps)", 5}, {"6 (~192 kbps)", 6},   {"7 (~224 kbps)", 7},
        {"8 (~256 kbps)", 8}, {"9 (~320 kbps)", 9}, {"10 (~500 kbps)", 10},
    };
}

OptionMenu vorbisExtensions()
{
    return {{"ogg", 0}, {"oga", 1}};
}

} // namespace

OggVorbisRowModel::OggVorbisRowModel(std::shared_ptr<EncoderSettings> settings)
    : EncoderRowModel(std::move(settings)), _bitrateMode(vorbisBitrateModes()), _bitrate(vorbisBitrates()),
      _vbrQuality(vorbisQualities()), _extension(vorbisExtensions())
{
}

// Hands over both value menus and the label together, since the mode decides which of them
// applies. The 192000 is the bitrate that the command-line defaults set too.
void OggVorbisRowModel::applyRepairRules()
{
    repairQualityBasedBitrate(_bitrateMode, _bitrate, _vbrQuality, _bitrateLabel, 192000);
    _extension.selectItemWithTitle(settings().extension());
}

void OggVorbisRowModel::bitrateModeChanged(int64_t tag)
{
    // The menus are configured again after the mode is stored, because it decides between bitrate
    // and quality.
    settings().setBitrateMethod(EncoderSettings::BitrateMethod(tag));
    configureMenuItems();
}

void OggVorbisRowModel::bitrateChanged(int64_t tag)
{
    storeChoice(_bitrate, tag, &EncoderSettings::setBitrate);
}

void OggVorbisRowModel::vbrQualityChanged(int64_t tag)
{
    storeChoice(_vbrQuality, tag, &EncoderSettings::setVbrQuality);
}

void OggVorbisRowModel::extensionChanged(const QString &title)
{
    settings().setExtension(title.toLower());
    _extension.selectItemWithTitle(title);
    // The two bitrate handlers leave the rest to storeChoice; this one stores directly, so it
    // sends the notice itself.
    notifyChanged();
}
