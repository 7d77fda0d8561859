// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/tta/TrueAudioRowModel.h"

#include "conversion/CommonOptionMenus.h"
#include "conversion/EncoderSettings.h"

TrueAudioRowModel::TrueAudioRowModel(std::shared_ptr<EncoderSettings> settings)
    : EncoderRowModel(std::move(settings)), _sampleRate(CommonOptionMenus::sampleRateMenu(true)),
      _bitDepth(CommonOptionMenus::bitDepthMenu())
{
}

void TrueAudioRowModel::applyRepairRules()
{
    EncoderSettings &s = settings();
    s.setSampleRate(_sampleRate.selectItemWithTagElse(s.sampleRate(), 0));
    s.setBitDepth(CommonOptionMenus::repairedBitDepth(s.bitDepth()));
    _bitDepth.selectItemWithTag(s.bitDepth());
}

void TrueAudioRowModel::sampleRateChanged(int64_t tag)
{
    settings().setSampleRate(tag);
    _sampleRate.selectItemWithTag(tag);
    storeMemory();
}

void TrueAudioRowModel::bitDepthChanged(int64_t tag)
{
    uint32_t bitDepth = CommonOptionMenus::repairedBitDepth(tag);
    settings().setBitDepth(bitDepth);
    _bitDepth.selectItemWithTag(bitDepth);
    storeMemory();
}
