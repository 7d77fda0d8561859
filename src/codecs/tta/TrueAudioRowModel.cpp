// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/tta/TrueAudioRowModel.h"

#include "conversion/CommonOptionMenus.h"
#include "conversion/EncoderSettings.h"

// Fills the two menus of an encoder options row and ties them to the shared settings. The base
// class does the work: the joint repair takes both menus, and a picked tag goes through its store
// helpers.
TrueAudioRowModel::TrueAudioRowModel(std::shared_ptr<EncoderSettings> settings)
    : EncoderRowModel(std::move(settings)), _sampleRate(CommonOptionMenus::sampleRateMenu(true)),
      _bitDepth(CommonOptionMenus::bitDepthMenu())
{
}

void TrueAudioRowModel::applyRepairRules()
{
    repairSampleRateAndBitDepth(_sampleRate, _bitDepth);
}

void TrueAudioRowModel::sampleRateChanged(int64_t tag)
{
    storeChoice(_sampleRate, tag, &EncoderSettings::setSampleRate);
}

void TrueAudioRowModel::bitDepthChanged(int64_t tag)
{
    storeBitDepth(_bitDepth, tag);
}
