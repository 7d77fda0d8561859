// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/EncoderRowModel.h"

#include "conversion/CommonOptionMenus.h"
#include "platform/Localization.h"

#include "conversion/EncoderSettings.h"
#include "conversion/OutputFormatOptions.h"
#include "platform/UserDefaults.h"

// Keeps one shared record and the menus that show it in agreement. A repair pass reads the record,
// lets each menu select the matching item or a fallback, and writes the result back into the
// record. A change action goes the other way: it stores a tag, selects the item and ends in
// `storeMemory`, which saves the whole record and emits `menusChanged`. Construction only fills
// the chooser, so a repair pass has to follow before the menus match the record.
EncoderRowModel::EncoderRowModel(std::shared_ptr<EncoderSettings> settings)
    : _settings(std::move(settings)), _outputFormatMenu(OutputFormatOptions::formatChooserMenu())
{
}

EncoderRowModel::~EncoderRowModel() = default;

QString EncoderRowModel::memoryKey() const
{
    return OutputFormatOptions::memoryKey(_settings->encoderType());
}

void EncoderRowModel::repairMenuItems()
{
    // A record that no entry shows leaves the chooser as it was.
    if (int tag = OutputFormatOptions::formatTagForSettings(*_settings))
        _outputFormatMenu.selectItemWithTag(tag);
    applyRepairRules();
}

void EncoderRowModel::configureMenuItems()
{
    repairMenuItems();
    storeMemory();
}

void EncoderRowModel::outputFormatChanged(int tag)
{
    // The record may now belong to another family than this row, so no menu is touched here.
    OutputFormatOptions::chooseFormat(*_settings, tag);
    Q_EMIT listReloadRequested();
}

void EncoderRowModel::storeMemory()
{
    QString key = memoryKey();
    // Without a key nothing is saved, but the signal below still goes out.
    if (!key.isEmpty())
        UserDefaults::standardUserDefaults().setObject(key, _settings->settingsDictionary());
    Q_EMIT menusChanged();
}

void EncoderRowModel::storeBitDepth(OptionMenu &menu, int64_t tag)
{
    const uint32_t bitDepth = CommonOptionMenus::repairedBitDepth(tag);
    settings().setBitDepth(bitDepth);
    // Selects the repaired depth, not the raw tag, so that menu and record agree when a tag such
    // as 12 is replaced.
    menu.selectItemWithTag(bitDepth);
    storeMemory();
}

void EncoderRowModel::repairSampleRateAndBitDepth(OptionMenu &sampleRateMenu, OptionMenu &bitDepthMenu)
{
    EncoderSettings &s = settings();
    s.setSampleRate(sampleRateMenu.selectItemWithTagElse(s.sampleRate(), 0));
    s.setBitDepth(CommonOptionMenus::repairedBitDepth(s.bitDepth()));
    bitDepthMenu.selectItemWithTag(s.bitDepth());
}

void EncoderRowModel::repairQualityBasedBitrate(OptionMenu &modeMenu, OptionMenu &bitrateMenu,
                                                OptionMenu &vbrQualityMenu, QString &label, int64_t fallbackBitrate)
{
    EncoderSettings &s = settings();
    label = localizedString("Bitrate kbps", "UI");
    s.setBitrateMethod(CommonOptionMenus::selectQualityBasedBitrateMode(modeMenu, s.bitrateMethod(), label));
    // Read after the repair above, which may have changed the mode.
    const bool variable = s.bitrateMethod() == EncoderSettings::VariableBitrate;
    bitrateMenu.setHidden(variable);
    vbrQualityMenu.setHidden(!variable);
    // The hidden menu's value is repaired too, so that a later mode switch finds a valid one.
    s.setVbrQuality(vbrQualityMenu.selectItemWithTagElse(s.vbrQuality(), 8));
    s.setBitrate(bitrateMenu.selectItemWithTagElse(s.bitrate(), fallbackBitrate));
}

void EncoderRowModel::notifyChanged()
{
    Q_EMIT menusChanged();
}
