// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/EncoderRowModel.h"

#include "conversion/EncoderSettings.h"
#include "conversion/OutputFormatOptions.h"
#include "platform/UserDefaults.h"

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
    OutputFormatOptions::chooseFormat(*_settings, tag);
    Q_EMIT listReloadRequested();
}

void EncoderRowModel::storeMemory()
{
    QString key = memoryKey();
    if (!key.isEmpty())
        UserDefaults::standardUserDefaults().setObject(key, _settings->settingsDictionary());
    Q_EMIT menusChanged();
}

void EncoderRowModel::notifyChanged()
{
    Q_EMIT menusChanged();
}
