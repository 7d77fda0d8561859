// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/ape/MonkeysAudioRowModel.h"

#include "conversion/CommonOptionMenus.h"
#include "conversion/EncoderSettings.h"

namespace {

// Keeps the compression menu and the stored level in step, the level being the menu tag times
// 1000. Repair carries the stored level into the menu, while a menu change goes the other way and
// is then kept with storeMemory().
OptionMenu monkeysAudioLevels()
{
    return {{"Fast", 1}, {"Normal", 2}, {"High", 3}, {"Extra High", 4}, {"Insane", 5}};
}

bool isLevelTag(int64_t tag)
{
    return tag >= 1 && tag <= 5;
}

} // namespace

MonkeysAudioRowModel::MonkeysAudioRowModel(std::shared_ptr<EncoderSettings> settings)
    : EncoderRowModel(std::move(settings)), _compressionLevel(monkeysAudioLevels()),
      _sampleRate(CommonOptionMenus::sampleRateMenu(true)), _bitDepth(CommonOptionMenus::bitDepthMenu())
{
}

void MonkeysAudioRowModel::applyRepairRules()
{
    EncoderSettings &s = settings();
    int32_t level = s.macCompressionLevel();
    // Both tests are needed: 2500 fails the first, 0 and 6000 pass it but fail the second, and all
    // three end up as 2000.
    if (level % 1000 == 0 && isLevelTag(level / 1000)) {
        _compressionLevel.selectItemWithTag(level / 1000);
    } else {
        _compressionLevel.selectItemWithTag(2);
        s.setMacCompressionLevel(2000);
    }
    repairSampleRateAndBitDepth(_sampleRate, _bitDepth);
}

void MonkeysAudioRowModel::compressionLevelChanged(int64_t tag)
{
    // An unknown tag such as 9 becomes 2 before either write, so the setting and the menu still
    // agree.
    int64_t item = isLevelTag(tag) ? tag : 2;
    settings().setMacCompressionLevel(int32_t(item * 1000));
    _compressionLevel.selectItemWithTag(item);
    storeMemory();
}

void MonkeysAudioRowModel::sampleRateChanged(int64_t tag)
{
    storeChoice(_sampleRate, tag, &EncoderSettings::setSampleRate);
}

void MonkeysAudioRowModel::bitDepthChanged(int64_t tag)
{
    storeBitDepth(_bitDepth, tag);
}
