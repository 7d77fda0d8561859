// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/EncoderSettings.h"
#include "conversion/OptionMenu.h"

#include <QString>

#include <cstdint>

// The menus that several options rows share, so that every family offers the
// same sample rates, bit depths and channel choices.
namespace CommonOptionMenus {

// 0 (same as the source) and the usual rates from 8000 to 96000 Hz; lossless
// families also offer 176400 and 192000 Hz.
OptionMenu sampleRateMenu(bool withHighRates);
// 0 (same as the source), 8, 16 and 24 bits.
OptionMenu bitDepthMenu();
// 0 (same as the source), 1 stereo, 3 mono.
OptionMenu channelsMenu();
// The bit depth a lossless row keeps: 8, 16 and 24 stay, anything else is 0.
uint32_t repairedBitDepth(int64_t bitDepth);
// The bitrate-mode rule of the Vorbis and Speex rows: a method whose item is
// missing or hidden falls back to constant bitrate, an unknown method to
// variable bitrate by quality. Selects the mode item, sets the label to
// "VBR Quality" when the result is variable bitrate, and returns the method.
EncoderSettings::BitrateMethod
selectQualityBasedBitrateMode(OptionMenu &modeMenu, EncoderSettings::BitrateMethod method, QString &bitrateLabel);

} // namespace CommonOptionMenus
