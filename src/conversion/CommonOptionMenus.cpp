// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/CommonOptionMenus.h"

#include "conversion/EncoderSettings.h"
#include "platform/Localization.h"

namespace CommonOptionMenus {

// Builds the shared option menus and repairs stored choices that they can't show. Each item pairs
// a title with a numeric tag, and tag 0 stands for keeping the source's value. The bitrate helper
// changes the caller's menu and label as well as returning a method.
OptionMenu sampleRateMenu(bool withHighRates)
{
    OptionMenu menu{
        {"Same As Source", 0}, {"8 kHz", 8000},      {"11.025 kHz", 11025}, {"12 kHz", 12000},
        {"16 kHz", 16000},     {"22.05 kHz", 22050}, {"24 kHz", 24000},     {"32 kHz", 32000},
        {"44.1 kHz", 44100},   {"48 kHz", 48000},    {"88.2 kHz", 88200},   {"96 kHz", 96000},
    };
    if (withHighRates) {
        OptionMenu high{{"176.4 kHz", 176400}, {"192 kHz", 192000}};
        for (const OptionItem &item : high.items())
            menu.addItem(item.title, item.tag);
    }
    return menu;
}

OptionMenu bitDepthMenu()
{
    return {{"Same As Source", 0}, {"8 bit", 8}, {"16 bit", 16}, {"24 bit", 24}};
}

OptionMenu channelsMenu()
{
    // The tags are mode numbers, not channel counts, so mono is 3.
    return {{"Same As Source", 0}, {"Stereo", 1}, {"Mono", 3}};
}

uint32_t repairedBitDepth(int64_t bitDepth)
{
    // A stored 32 becomes 0 and so follows the source; the range check comes before the narrowing
    // cast.
    return bitDepth == 8 || bitDepth == 16 || bitDepth == 24 ? uint32_t(bitDepth) : 0;
}

EncoderSettings::BitrateMethod
selectQualityBasedBitrateMode(OptionMenu &modeMenu, EncoderSettings::BitrateMethod method, QString &bitrateLabel)
{
    auto choose = [&](EncoderSettings::BitrateMethod chosen) {
        modeMenu.selectItemWithTag(chosen);
        // Other results leave the label as the caller set it.
        if (chosen == EncoderSettings::VariableBitrate)
            bitrateLabel = localizedString("VBR Quality", "UI");
        return chosen;
    };
    switch (method) {
    case EncoderSettings::VariableBitrate:
    case EncoderSettings::AverageBitrate:
        // Average bitrate with its item hidden becomes constant bitrate.
        return choose(modeMenu.hasVisibleItemWithTag(method) ? method : EncoderSettings::ConstantBitrate);
    case EncoderSettings::ConstantBitrate:
        return choose(EncoderSettings::ConstantBitrate);
    default:
        return choose(EncoderSettings::VariableBitrate);
    }
}

} // namespace CommonOptionMenus
